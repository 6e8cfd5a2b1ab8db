#pragma once

#include <QString>
#include <string>

namespace kelvara {

// How a document's text is held as bytes: UTF-8, or Windows-1251 for files that are not
// valid UTF-8.
enum class TextEncoding { Utf8, Cp1251 };

// `text` as bytes in `encoding`. False when a character has no form there: `bytes` is
// left untouched and `offending` names that character as "U+XXXX". UTF-8 holds every
// character.
bool EncodeText(const QString& text, TextEncoding encoding, std::string& bytes,
                std::string* offending = nullptr);

}  // namespace kelvara
