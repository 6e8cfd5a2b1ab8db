#pragma once

#include <QString>
#include <string>
#include <string_view>

class QPlainTextEdit;
class QTextDocument;

namespace kelvara {

// How a document's text is held as bytes: UTF-8, or Windows-1251 for files that are not
// valid UTF-8. In Windows-1251 the byte 0x98, which the code page leaves unassigned, is
// the character U+0098, so that every byte has a character and comes back as itself.
enum class TextEncoding { Utf8, Cp1251 };

// A line break as a file holds it.
enum class LineBreak { Lf = 0, CrLf = 1, Cr = 2 };

// How an opened file held its text, so that saving gives back the same bytes.
struct TextFormat {
    TextEncoding encoding = TextEncoding::Utf8;
    bool byteOrderMark = false;
    // The file's first line break (LF when it has none): what comes between two lines
    // unless the second one's block names another in its block data.
    LineBreak lineBreak = LineBreak::Lf;
};

// `text` as bytes in `encoding`. False when a character has no form there: `bytes` is
// left untouched and `offending` names that character as "U+XXXX". UTF-8 holds every
// character.
bool EncodeText(const QString& text, TextEncoding encoding, std::string& bytes,
                std::string* offending = nullptr);

// Replaces the editor's text with a file's `bytes` and returns how they were held:
// UTF-8 (a byte-order mark set apart) when they are valid UTF-8 that the editor keeps
// character for character, else Windows-1251. A line that follows a break unlike the
// first carries that break in its block's data (QTextBlockUserData). With `held`, the
// bytes are known to be in that format (a copy that SaveText wrote): they are read so,
// and every break unlike its own is marked.
TextFormat LoadText(std::string_view bytes, QPlainTextEdit& editor,
                    const TextFormat* held = nullptr);

// The document's text as the bytes of `format`, lines joined by the break that each
// block's data names, or else by the format's. False when a character has no form in the
// encoding: `bytes` is left untouched and `offending` names it.
bool SaveText(const QTextDocument& document, const TextFormat& format, std::string& bytes,
              std::string* offending = nullptr);

}  // namespace kelvara
