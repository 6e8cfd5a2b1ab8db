#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kelvara {

// Narrow text (Windows-1251 bytes: the program's texts and the server's) as displayed.
QString FromNarrow(std::string_view narrow);

// A character as the user is told of it: "U+00E9", "U+1F600".
std::string CodePointName(char32_t codePoint);

// What the user typed as Windows-1251 bytes, exactly. False when a character has no
// Windows-1251 form: `narrow` is left untouched and `offending` names that character
// as "U+XXXX".
bool ToNarrow(const QString& text, std::string& narrow, std::string* offending = nullptr);

}  // namespace kelvara
