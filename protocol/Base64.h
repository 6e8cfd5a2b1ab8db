#pragma once

#include <array>
#include <cstdint>

namespace kelvara {

// The encoding alphabet followed by a NUL (65 bytes).
extern const char basis_64[65];
// 6-bit value of each byte of the alphabet; 64 for every other byte.
extern const std::array<unsigned char, 256> pr2six;

// Standard Base64 (RFC 4648, "=" padding, no line breaks). Writes exactly
// 4 * ceil(length / 3) characters and a NUL to `out`; returns that count plus 1.
int Base64Encode(char* out, const unsigned char* in, std::int32_t length);
int Base64Encode(char* out, const char* in, std::int32_t length);

// Decodes the leading run of alphabet characters of the NUL-terminated `text` (the
// first other byte, "=" included, ends the input). Writes at most 3 * ceil(n / 4)
// bytes, no NUL, and returns the number written. Never fails.
int Base64Decode(unsigned char* out, const char* text);
int Base64Decode(char* out, const char* text);

}  // namespace kelvara
