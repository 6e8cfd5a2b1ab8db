#include "tools/common/TerminalText.h"

#include <cstdio>

#include "protocol/Cp1251.h"

namespace kelvara::tools {

std::string VisibleControls(std::string_view text) {
    std::string visible;
    visible.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            visible += escaped;
        } else {
            visible += c;
        }
    }
    return visible;
}

std::string TerminalText(std::string_view cp1251) {
    // Control characters are the same bytes in Windows-1251 and UTF-8, so they are
    // replaced before the conversion, by ASCII that converts to itself. So is 0x98, the
    // one Windows-1251 byte that converts to a control character (U+0098, which a
    // terminal may take as the start of a command string).
    std::string shown;
    shown.reserve(cp1251.size());
    for (const char c : cp1251) {
        if (static_cast<unsigned char>(c) == 0x98) {
            shown += "\\x98";
        } else {
            shown += c;
        }
    }
    return Cp1251ToUtf8(VisibleControls(shown));
}

std::string TerminalUtf8(std::string_view utf8) {
    std::string visible;
    visible.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // U+0080 to U+009F are the two bytes C2 80 to C2 9F; the second is the code point.
        const bool c1 = byte == 0xC2 && i + 1 < utf8.size() &&
                        static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            const unsigned codePoint = c1 ? static_cast<unsigned char>(utf8[++i]) : byte;
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", codePoint);
            visible += escaped;
        } else {
            visible += utf8[i];
        }
    }
    return visible;
}

std::string Shortened(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    return std::string(text.substr(0, limit)) + "...";
}

}  // namespace kelvara::tools
