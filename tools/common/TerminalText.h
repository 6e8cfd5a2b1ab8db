#pragma once

#include <string>
#include <string_view>

namespace kelvara::tools {

// `text` with every control character (below 0x20, and DEL) as "\xHH", so that it can
// neither break a line nor move the cursor or repaint what a reader sees. Other bytes
// stay as they are, so UTF-8 and Windows-1251 text both keep their letters.
std::string VisibleControls(std::string_view text);

// Server text (Windows-1251 bytes) as UTF-8 with its control characters made visible, as
// TerminalUtf8 shows them (0x98, which is U+0098, among them).
std::string TerminalText(std::string_view cp1251);

// UTF-8 text with every control character (below 0x20, DEL, and U+0080 to U+009F,
// which a terminal may take as commands) as "\xHH", HH being its code point.
std::string TerminalUtf8(std::string_view utf8);

// At most `limit` bytes of `text`, with "..." when some were cut.
std::string Shortened(std::string_view text, std::size_t limit);

}  // namespace kelvara::tools
