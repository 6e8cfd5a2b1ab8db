#pragma once

#include <string>
#include <vector>

#include "protocol/Message.h"

namespace kelvara::tools {

// What a trace shows of a message's body: its text line by line (reply lists, an
// address) or only its length (solutions, anything an outsider chose).
enum class TraceBody { Text, Length };

// A message as trace lines: the first line and the headers as they stand on the wire,
// then the body as `body` says. A code word never appears: the "Password" header shows
// a fixed mask. Every line is readable UTF-8, cut at kMaxTraceLine, its control
// characters made visible, so that no line can forge another or move a terminal's cursor.
std::vector<std::string> TraceLines(const Message& message, TextForm form, TraceBody body);

// More than any well-formed line; a flood of one line is cut.
inline constexpr std::size_t kMaxTraceLine = 1024;

}  // namespace kelvara::tools
