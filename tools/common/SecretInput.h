#pragma once

#include <string>

namespace kelvara::tools {

// Reads one secret line: from the terminal without echo (after writing `prompt` to
// standard error) when standard input is a terminal, else the first line of standard
// input. The line end (LF, and a CR before it) is not kept. False when nothing could
// be read.
bool ReadSecretLine(const char* prompt, std::string& secret);

}  // namespace kelvara::tools
