#include "tools/cli/CliTrace.h"

#include <string>
#include <string_view>

#include "protocol/ParserText.h"
#include "tools/cli/TerminalText.h"

namespace kelvara::cli {
namespace {

// More than any well-formed line; a flood of one line is cut for the terminal.
constexpr std::size_t kMaxTraceLine = 1024;
constexpr const char* kMaskedCodeWord = "********";

void WriteLine(std::ostream& out, char direction, std::string_view cp1251) {
    out << direction << ' ' << TerminalText(Shortened(cp1251, kMaxTraceLine)) << '\n';
}

// The first line and the headers as they stand on the wire, one trace line each.
void WriteHead(std::ostream& out, char direction, const Message& message, TextForm form) {
    if (message.protocol.empty()) {
        // A first line that did not parse; `command` holds it whole.
        WriteLine(out, direction, message.command + "   [not a reply]");
        return;
    }
    Message shown;
    static_cast<ProtocolId&>(shown) = message;
    static_cast<MessageCommand&>(shown) = message;
    shown.headers = message.headers;
    auto password = shown.headers.find("Password");
    if (password != shown.headers.end()) password->second = kMaskedCodeWord;
    std::string head;
    if (!WriteMessageHead(shown, form, head)) {
        WriteLine(out, direction, message.command + "   [cannot be shown]");
        return;
    }
    std::size_t start = 0;
    for (std::size_t end; (end = head.find('\n', start)) != std::string::npos; start = end + 1) {
        if (end > start)
            WriteLine(out, direction, std::string_view(head).substr(start, end - start));
    }
}

}  // namespace

void CliTrace::OnSending(const Message& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WriteHead(out, '>', request, TextForm::Request);
    if (!request.body.empty()) {
        out << "> [body of " << request.body.size() << " bytes]\n";
    }
    out.flush();
}

void CliTrace::OnReceived(const Message& reply) {
    std::lock_guard<std::mutex> lock(mutex);
    WriteHead(out, '<', reply, TextForm::Reply);
    // Reply bodies are text (lists, an address); shown line by line up to a NUL.
    const std::string_view body = TextUpToNul(reply.body);
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        WriteLine(out, '<', body.substr(start, end - start));
        start = end + 1;
    }
    out.flush();
}

}  // namespace kelvara::cli
