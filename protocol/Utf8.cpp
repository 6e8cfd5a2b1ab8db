/*
 * Converts between UTF-8 bytes and code points, one character at a time. NextCodePoint checks a
 * sequence fully before it writes to its output arguments.
 */
#include "protocol/Utf8.h"

namespace kelvara {

bool NextCodePoint(std::string_view utf8, std::size_t& pos, char32_t& codePoint) {
    if (pos >= utf8.size()) return false;
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    if (lead < 0x80) {
        codePoint = lead;
        ++pos;
        return true;
    }
    int length = 0;
    char32_t cp = 0;
    char32_t smallest = 0;
    // C0 and C1 could only begin overlong forms, and F5 upwards only values above U+10FFFF, so no
    // branch takes them as a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, smallest = 0x10000;
    } else {
        return false;
    }
    // Keeps the loop below from reading past the end when the text stops inside a character.
    if (pos + static_cast<std::size_t>(length) > utf8.size()) return false;
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(utf8[pos + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: for D0 9E, 0x10 shifted left by six, joined with
        // 0x1E, gives U+041E.
        cp = (cp << 6) | (next & 0x3F);
    }
    // `smallest` catches the overlong forms that the lead byte lets through, such as E0 80 80.
    if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    codePoint = cp;
    pos += static_cast<std::size_t>(length);
    return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace kelvara
