/*
 * Splits both texts into lines without their breaks and lets dtl work out the edit script and
 * print it as unified hunks under two name lines.
 */
#include "ui/TextDifferences.h"

#include <dtl/dtl.hpp>
#include <sstream>
#include <vector>

namespace kelvara {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // CR LF is passed over as one break: "a\r\n\r\nb" gives a, one empty line and b.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::string UnifiedDifferences(const std::string& oldText, const std::string& newText,
                               const std::string& oldName, const std::string& newName) {
    const std::vector<std::string> before = Lines(oldText);
    const std::vector<std::string> after = Lines(newText);
    // Breaks are not in the lines, so "a\n" and "a" both give one line and count as the same.
    if (before == after) return "No differences.\n";
    dtl::Diff<std::string> diff(before, after);
    diff.compose();
    diff.composeUnifiedHunks();
    std::ostringstream out;
    out << "--- " << oldName << "\n+++ " << newName << "\n";
    diff.printUnifiedFormat(out);
    return out.str();
}

}  // namespace kelvara
