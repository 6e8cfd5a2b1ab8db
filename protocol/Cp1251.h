#pragma once

#include <string>
#include <string_view>

namespace kelvara {

// Windows-1251, the code page of the server's texts and of the program's Russian
// texts. UTF-8 text without a Windows-1251 form becomes "?" for that character.
std::string Utf8ToCp1251(std::string_view utf8);
// The same for text that must arrive exactly as typed (a code word): false, with `out`
// untouched, when a character has no Windows-1251 form or the UTF-8 is broken.
bool Utf8ToCp1251Exact(std::string_view utf8, std::string& out);
// The code point of one Windows-1251 byte. The unassigned byte 0x98 is U+0098, so that
// every byte has a code point and every such code point its byte: the one rule of the
// whole program, for server texts and files alike.
char32_t Cp1251ToCodePoint(unsigned char byte);
// The Windows-1251 byte of `codePoint`, or -1 when it has none.
int Cp1251FromCodePoint(char32_t codePoint);
// Every byte as its code point, in UTF-8; Utf8ToCp1251Exact gives the bytes back.
std::string Cp1251ToUtf8(std::string_view cp1251);

}  // namespace kelvara
