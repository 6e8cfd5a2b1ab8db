#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvara {

// Reads the character at `pos` of `utf8` into `codePoint` and moves `pos` past it. False,
// with `pos` unmoved, when no well-formed character starts there: a stray or missing
// continuation byte, an overlong form, a surrogate, or a value above U+10FFFF. The one
// UTF-8 decoder of the program.
bool NextCodePoint(std::string_view utf8, std::size_t& pos, char32_t& codePoint);
// Appends `codePoint` (at most U+10FFFF) in UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace kelvara
