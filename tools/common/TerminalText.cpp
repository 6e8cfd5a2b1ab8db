#include "tools/common/TerminalText.h"

#include <cstdio>

#include "res/Cp1251.h"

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
    // replaced before the conversion, by ASCII that converts to itself.
    return Cp1251ToUtf8(VisibleControls(cp1251));
}

std::string Shortened(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    return std::string(text.substr(0, limit)) + "...";
}

}  // namespace kelvara::tools
