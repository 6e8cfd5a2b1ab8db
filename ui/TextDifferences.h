#pragma once

#include <string>

namespace kelvara {

// The differences between two UTF-8 texts, line by line, in the unified form of diff -u:
// "--- oldName" and "+++ newName", then each changed place with three lines around it
// ("@@ -a,b +c,d @@", " " kept, "-" gone, "+" new). A line's CR before its LF counts as
// part of its break, not of the line. "No differences." when the lines are the same.
std::string UnifiedDifferences(const std::string& oldText, const std::string& newText,
                               const std::string& oldName, const std::string& newName);

}  // namespace kelvara
