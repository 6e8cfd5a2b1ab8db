/*
 * Cuts lines into words, names, versions and numbers for the parsers, working on bytes and not on
 * the locale. The functions share SkipWhiteSpace, which returns the text's size when nothing but
 * white space is left, and callers take that as the end. Malformed protocol words and header lines
 * are reported by false; the two number readers have no failure result and clamp values out of
 * range instead.
 */
#include "protocol/ParserText.h"

#include <climits>
#include <cstring>

namespace kelvara {
namespace {

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads one or more digits at `pos` into `value`; false when there are none or they
// do not fit a signed 32-bit integer.
bool ReadNumber(const std::string& word, std::size_t& pos, std::int32_t& value) {
    const std::size_t start = pos;
    std::int64_t accumulated = 0;
    while (pos < word.size() && IsDigit(word[pos])) {
        accumulated = accumulated * 10 + (word[pos] - '0');
        // Tested after each digit, so the value is at most 2147483647 before the next
        // multiplication and the 64-bit sum cannot overflow.
        if (accumulated > INT32_MAX) return false;
        ++pos;
    }
    if (pos == start) return false;
    value = static_cast<std::int32_t>(accumulated);
    return true;
}

std::size_t SkipWhiteSpace(const std::string& text, std::size_t pos) {
    while (pos < text.size() && IsWhiteSpace(text[pos])) ++pos;
    return pos;
}

}  // namespace

bool IsWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view TextUpToNul(const std::string& text) {
    const void* nul = std::memchr(text.data(), '\0', text.size());
    const std::size_t length =
        nul == nullptr ? text.size()
                       : static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
    return std::string_view(text.data(), length);
}

std::string CutFirstWord(std::string& text) {
    const std::size_t begin = SkipWhiteSpace(text, 0);
    if (begin == text.size()) return std::string();
    std::size_t end = begin;
    while (end < text.size() && !IsWhiteSpace(text[end])) ++end;
    std::string word = text.substr(begin, end - begin);
    // The white space that ended the word stays: " LOGIN abc" gives "LOGIN" and leaves " abc".
    text.erase(0, end);
    return word;
}

std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    for (;;) {
        pos = SkipWhiteSpace(text, pos);
        // White space is skipped before this test, so trailing blanks add no empty word: " a  b "
        // gives "a" and "b".
        if (pos == text.size()) break;
        std::size_t end = pos;
        while (end < text.size() && !IsWhiteSpace(text[end])) ++end;
        words.emplace_back(text, pos, end - pos);
        pos = end;
    }
    return words;
}

bool ParseProtocol(const std::string& word, Message& message) {
    std::size_t pos = 0;
    while (pos < word.size() && IsLetter(word[pos])) ++pos;
    if (pos == 0) return false;
    const std::size_t nameLength = pos;
    if (pos >= word.size() || word[pos] != '/') return false;
    ++pos;
    ProtocolVersion version;
    if (!ReadNumber(word, pos, version.major)) return false;
    if (pos >= word.size() || word[pos] != '.') return false;
    ++pos;
    if (!ReadNumber(word, pos, version.minor)) return false;
    // Anything after the minor number refuses the word. "ARENIKA/1.0" passes with a name of 7
    // letters, "ARENIKA/1" stops at the missing dot and "ARENIKA/1.0x" fails here. The message is
    // written only after this last test.
    if (pos != word.size()) return false;
    message.protocol.assign(word, 0, nameLength);
    message.protocol_version = version;
    return true;
}

// Takes the line by value because CutFirstWord eats it. "Message: a b" gives the word "Message:",
// with nothing after its colon, and then the rest "a b". "Message : a" is refused, as its first
// word has no colon.
bool ParseHeaderLine(std::string line, std::pair<std::string, std::string>& header) {
    const std::string word1 = CutFirstWord(line);
    const std::size_t colon = word1.find(':');
    if (colon == std::string::npos) return false;
    header.first.assign(word1, 0, colon);
    header.second.assign(word1, colon + 1, std::string::npos);
    const std::size_t rest = SkipWhiteSpace(line, 0);
    header.second.append(line, rest, std::string::npos);
    return true;
}

std::int64_t ReadLeadingInt64(const std::string& text) {
    std::size_t pos = SkipWhiteSpace(text, 0);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Accumulate as a negative number: its range is one larger.
    std::int64_t value = 0;
    bool saturated = false;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
        const int digit = text[pos] - '0';
        // Division rounds toward zero, which makes this the exact limit. With -922337203685477580
        // gathered so far, a digit 8 still fits and gives LLONG_MIN, while a 9 saturates.
        if (value < (LLONG_MIN + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (saturated) return negative ? LLONG_MIN : LLONG_MAX;
    if (negative) return value;
    // LLONG_MIN has no positive counterpart, so "9223372036854775808" becomes LLONG_MAX instead of
    // overflowing in the negation.
    return value == LLONG_MIN ? LLONG_MAX : -value;
}

std::int32_t ReadLeadingInt(const std::string& text) {
    const std::int64_t value = ReadLeadingInt64(text);
    // Clamped before the cast, which would otherwise change the value: "3000000000" gives
    // 2147483647.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace kelvara
