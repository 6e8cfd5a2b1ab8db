#include "platform/TextEncoding.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <utility>
#include <vector>

#include "platform/NarrowText.h"
#include "protocol/Utf8.h"

namespace kelvara {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// True when `bytes` are well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF) free of the characters that the editor turns into structure: the
// paragraph and line separators and the two frame marks.
bool IsEditableUtf8(std::string_view bytes) {
    std::size_t i = 0;
    char32_t cp = 0;
    while (i < bytes.size()) {
        if (!NextCodePoint(bytes, i, cp)) return false;
        if (cp == 0x2028 || cp == 0x2029 || cp == 0xFDD0 || cp == 0xFDD1) return false;
    }
    return true;
}

}  // namespace

bool EncodeText(const QString& text, TextEncoding encoding, std::string& bytes,
                std::string* offending) {
    if (encoding == TextEncoding::Cp1251) return ToNarrow(text, bytes, offending);
    const QByteArray utf8 = text.toUtf8();
    bytes.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    return true;
}

namespace {

// The break before a block's line where it differs from the file's first. Block data,
// not the block's user state: a syntax highlighter keeps its own state there.
struct LineBreakMark : QTextBlockUserData {
    explicit LineBreakMark(LineBreak kind) : kind(kind) {}
    LineBreak kind;
};

}  // namespace

TextFormat LoadText(std::string_view bytes, QPlainTextEdit& editor, const TextFormat* held) {
    TextFormat format;
    std::string_view body = bytes;
    QString text;
    if (held != nullptr) {
        format = *held;
        if (format.encoding == TextEncoding::Utf8 && format.byteOrderMark &&
            body.starts_with(kByteOrderMark)) {
            body.remove_prefix(kByteOrderMark.size());
        }
        text = format.encoding == TextEncoding::Utf8
                   ? QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()))
                   : FromNarrow(body);
    } else {
        if (body.starts_with(kByteOrderMark) && IsEditableUtf8(body)) {
            format.byteOrderMark = true;
            body.remove_prefix(kByteOrderMark.size());
        }
        if (format.byteOrderMark || IsEditableUtf8(body)) {
            text = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
        } else {
            format.encoding = TextEncoding::Cp1251;
            text = FromNarrow(body);
        }
    }

    // The editor splits lines where the file does (LF, CR LF, CR), so line i of the file
    // is block i. Only breaks unlike the first are noted, each on the block it precedes:
    // splitting a line with Return then leaves the old break where it was, and joining
    // two lines drops the break that went.
    std::vector<std::pair<int, LineBreak>> unusual;
    bool seenBreak = held != nullptr;
    int line = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        LineBreak kind;
        if (body[i] == '\n') {
            kind = LineBreak::Lf;
        } else if (body[i] == '\r') {
            kind = LineBreak::Cr;
            if (i + 1 < body.size() && body[i + 1] == '\n') {
                kind = LineBreak::CrLf;
                ++i;
            }
        } else {
            continue;
        }
        if (!seenBreak) {
            format.lineBreak = kind;
            seenBreak = true;
        } else if (kind != format.lineBreak) {
            unusual.emplace_back(line + 1, kind);
        }
        ++line;
    }

    // The document itself, not the editor: the editor would then give every character
    // its insertion format once more, a second pass over the whole text.
    editor.document()->setPlainText(text);
    editor.moveCursor(QTextCursor::Start);
    QTextDocument* document = editor.document();
    for (const auto& [number, kind] : unusual) {
        document->findBlockByNumber(number).setUserData(new LineBreakMark(kind));
    }
    return format;
}

bool SaveText(const QTextDocument& document, const TextFormat& format, std::string& bytes,
              std::string* offending) {
    std::string out;
    if (format.encoding == TextEncoding::Utf8 && format.byteOrderMark) out += kByteOrderMark;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) {
            LineBreak kind = format.lineBreak;
            if (const auto* mark = dynamic_cast<const LineBreakMark*>(block.userData())) {
                kind = mark->kind;
            }
            out += kind == LineBreak::Lf ? "\n" : kind == LineBreak::CrLf ? "\r\n" : "\r";
        }
        const QString line = block.text();
        if (format.encoding == TextEncoding::Utf8) {
            const QByteArray utf8 = line.toUtf8();
            out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        } else {
            std::string narrow;
            if (!ToNarrow(line, narrow, offending)) return false;
            out += narrow;
        }
    }
    bytes = std::move(out);
    return true;
}

}  // namespace kelvara
