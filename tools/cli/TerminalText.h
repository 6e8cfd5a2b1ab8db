#pragma once

#include <string>
#include <string_view>

namespace kelvara::cli {

// Server text (Windows-1251 bytes) as UTF-8 that cannot move the cursor or repaint what
// the contestant reads: every control character (below 0x20, and DEL) becomes "\xHH".
std::string TerminalText(std::string_view cp1251);

// At most `limit` bytes of `text`, with "..." when some were cut.
std::string Shortened(std::string_view text, std::size_t limit);

}  // namespace kelvara::cli
