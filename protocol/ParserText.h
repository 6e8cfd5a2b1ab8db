#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/Message.h"

// Plain text operations of the message parsers. White space here is exactly HT, LF,
// VT, FF, CR and blank; bytes from 0x80 up never are.

namespace kelvara {

bool IsWhiteSpace(char c);

// `text` up to its first NUL byte (all of it when it holds none), as a zero-terminated
// string would read it. The view refers into `text`.
std::string_view TextUpToNul(const std::string& text);

// The first word of `text` (leading white space skipped). `text` becomes what follows
// the word, starting with the white space byte that ended it. Without a word: empty
// result, `text` unchanged.
std::string CutFirstWord(std::string& text);

// Every maximal run of bytes that are not white space, in order.
std::vector<std::string> SplitWords(const std::string& text);

// Accepts letters, "/", digits, ".", digits and nothing more ("ARENIKA/1.0"). Only on
// success are the message's protocol and version set. A number that does not fit a
// signed 32-bit integer is refused.
bool ParseProtocol(const std::string& word, Message& message);

// "name:value rest" → (name, value + rest from its first non-white byte). False when
// the first word holds no colon.
bool ParseHeaderLine(std::string line, std::pair<std::string, std::string>& header);

// The number at the start of `text` read as atoi reads it (white space, optional sign,
// digits; none give 0), saturating at the 32-bit limits instead of overflowing.
std::int32_t ReadLeadingInt(const std::string& text);
// The same, saturating at the 64-bit limits.
std::int64_t ReadLeadingInt64(const std::string& text);

}  // namespace kelvara
