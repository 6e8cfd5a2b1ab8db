#include "protocol/Cp1251.h"

#include <cstdint>
#include <utility>

#include "protocol/Utf8.h"

namespace kelvara {
namespace {

// Unicode code points of the bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F.
// 0x98, which the code page leaves unassigned, is U+0098, the control character of the
// same number: every byte has a character and comes back as itself, so a file or a
// server text that holds it survives a trip through any part of the program.
constexpr char16_t kHighHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0455, 0x00BE, 0x0457,  // B8
};

}  // namespace

char32_t Cp1251ToCodePoint(unsigned char byte) {
    if (byte < 0x80) return byte;
    if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
    return kHighHalf[byte - 0x80];
}

int Cp1251FromCodePoint(char32_t codePoint) {
    if (codePoint < 0x80) return static_cast<int>(codePoint);
    if (codePoint >= 0x0410 && codePoint <= 0x044F)
        return 0xC0 + static_cast<int>(codePoint - 0x0410);
    for (int i = 0; i < 64; ++i) {
        if (kHighHalf[i] == codePoint) return 0x80 + i;
    }
    return -1;
}

namespace {

// Converts `utf8` into `out`; a character without a Windows-1251 form, or a byte that
// starts no well-formed character, becomes "?" unless `strict`, which gives up on it
// and returns false.
bool ConvertUtf8(std::string_view utf8, std::string& out, bool strict) {
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        const bool valid = NextCodePoint(utf8, i, cp);
        const int byte = valid ? Cp1251FromCodePoint(cp) : -1;
        if (byte < 0 && strict) return false;
        out += byte < 0 ? '?' : static_cast<char>(byte);
        if (!valid) ++i;
    }
    return true;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view cp1251) {
    std::string out;
    out.reserve(cp1251.size() * 2);
    for (char c : cp1251) AppendUtf8(out, Cp1251ToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
    std::string out;
    ConvertUtf8(utf8, out, false);
    return out;
}

bool Utf8ToCp1251Exact(std::string_view utf8, std::string& out) {
    std::string converted;
    if (!ConvertUtf8(utf8, converted, true)) return false;
    out = std::move(converted);
    return true;
}

}  // namespace kelvara
