#include "tools/common/TerminalText.h"

#include <cstdio>

#include "protocol/Cp1251.h"

namespace kelvara::tools {
namespace {

void AppendEscaped(std::string& out, unsigned code) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
    out += escaped;
}

}  // namespace

std::string VisibleControls(std::string_view text) {
    std::string visible;
    visible.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            AppendEscaped(visible, byte);
        } else {
            visible += c;
        }
    }
    return visible;
}

std::string TerminalText(std::string_view cp1251) {
    return TerminalUtf8(Cp1251ToUtf8(cp1251));
}

std::string TerminalUtf8(std::string_view utf8) {
    // U+0080 to U+009F are the two bytes C2 80 to C2 9F, the second being the code point;
    // the other control characters are single bytes, as VisibleControls finds them.
    std::string withoutC1;
    withoutC1.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0u;
        if (static_cast<unsigned char>(utf8[i]) == 0xC2 && next >= 0x80 && next <= 0x9F) {
            AppendEscaped(withoutC1, next);
            ++i;
        } else {
            withoutC1 += utf8[i];
        }
    }
    return VisibleControls(withoutC1);
}

std::string Shortened(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    return std::string(text.substr(0, limit)) + "...";
}

}  // namespace kelvara::tools
