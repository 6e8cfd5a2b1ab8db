/*
 * Prints each observed message as lines marked '>' for requests and '<' for replies, formatting
 * and writing under one mutex so that two messages never mix their lines.
 */
#include "tools/cli/CliTrace.h"

#include "tools/common/TraceLines.h"

namespace kelvara::cli {
namespace {

void Write(std::ostream& out, char direction, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) out << direction << ' ' << line << '\n';
    // One flush per message, after its last line.
    out.flush();
}

}  // namespace

void CliTrace::OnSending(const Message& request) {
    std::lock_guard<std::mutex> lock(mutex);
    Write(out, '>', tools::TraceLines(request, TextForm::Request, tools::TraceBody::Length));
}

void CliTrace::OnReceived(const Message& reply) {
    std::lock_guard<std::mutex> lock(mutex);
    Write(out, '<', tools::TraceLines(reply, TextForm::Reply, tools::TraceBody::Text));
}

}  // namespace kelvara::cli
