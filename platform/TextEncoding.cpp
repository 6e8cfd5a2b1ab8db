#include "platform/TextEncoding.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <utility>
#include <vector>

#include "platform/NarrowText.h"
#include "res/Cp1251.h"

namespace kelvara {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The unassigned byte and the character that stands for it in the editor.
constexpr unsigned char kUnassignedByte = 0x98;
constexpr char16_t kUnassignedCharacter = 0x0098;

char16_t CharacterOf(unsigned char byte) {
    if (byte == kUnassignedByte) return kUnassignedCharacter;
    return static_cast<char16_t>(Cp1251ToCodePoint(byte));
}

// Appends `text` in Windows-1251; false at the first character without a form.
bool AppendCp1251(const QString& text, std::string& out, std::string* offending) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        int byte = unit == kUnassignedCharacter ? kUnassignedByte : Cp1251FromCodePoint(unit);
        if (QChar::isSurrogate(unit)) byte = -1;
        if (byte < 0) {
            if (offending != nullptr) {
                char32_t codePoint = unit;
                if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                    text[i + 1].isLowSurrogate()) {
                    codePoint = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
                }
                *offending = CodePointName(codePoint);
            }
            return false;
        }
        out += static_cast<char>(byte);
    }
    return true;
}

// True when `bytes` are well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF) free of the characters that the editor turns into structure: the
// paragraph and line separators and the two frame marks.
bool IsEditableUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        char32_t smallest = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, cp = lead & 0x1F, smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, cp = lead & 0x0F, smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, cp = lead & 0x07, smallest = 0x10000;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(length) > n) return false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp == 0x2028 || cp == 0x2029 || cp == 0xFDD0 || cp == 0xFDD1) return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

}  // namespace

bool EncodeText(const QString& text, TextEncoding encoding, std::string& bytes,
                std::string* offending) {
    if (encoding == TextEncoding::Cp1251) {
        std::string converted;
        converted.reserve(static_cast<std::size_t>(text.size()));
        if (!AppendCp1251(text, converted, offending)) return false;
        bytes = std::move(converted);
        return true;
    }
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

TextFormat LoadText(std::string_view bytes, QPlainTextEdit& editor) {
    TextFormat format;
    std::string_view body = bytes;
    if (body.starts_with(kByteOrderMark) && IsEditableUtf8(body)) {
        format.byteOrderMark = true;
        body.remove_prefix(kByteOrderMark.size());
    }
    QString text;
    if (format.byteOrderMark || IsEditableUtf8(body)) {
        text = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
    } else {
        format.encoding = TextEncoding::Cp1251;
        text.resize(static_cast<qsizetype>(body.size()));
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        for (const char c : body) *out++ = CharacterOf(static_cast<unsigned char>(c));
    }

    // The editor splits lines where the file does (LF, CR LF, CR), so line i of the file
    // is block i. Only breaks unlike the first are noted, each on the block it precedes:
    // splitting a line with Return then leaves the old break where it was, and joining
    // two lines drops the break that went.
    std::vector<std::pair<int, LineBreak>> unusual;
    bool seenBreak = false;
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
        } else if (!AppendCp1251(line, out, offending)) {
            return false;
        }
    }
    bytes = std::move(out);
    return true;
}

}  // namespace kelvara
