/*
 * Turns a message into display lines: the head comes from a copy whose password is masked, then
 * the body follows as text or as a byte count. TraceLines owns the list and AddHead appends to it.
 * Message text passes through Line, which cuts before it escapes, so the limit counts Windows-1251
 * bytes and an escaped line can come out longer.
 */
#include "tools/common/TraceLines.h"

#include <string_view>

#include "protocol/HeaderNames.h"
#include "protocol/ParserText.h"
#include "tools/common/TerminalText.h"

namespace kelvara::tools {
namespace {

constexpr const char* kMaskedCodeWord = "********";

std::string Line(std::string_view cp1251) {
    return TerminalText(Shortened(cp1251, kMaxTraceLine));
}

void AddHead(std::vector<std::string>& lines, const Message& message, TextForm form) {
    if (message.protocol.empty()) {
        // A first line that did not parse; `command` holds it whole.
        lines.push_back(Line(message.command + "   [not a " +
                             (form == TextForm::Reply ? "reply" : "request") + "]"));
        return;
    }
    // Copies the head's parts without the body, so the mask goes into the copy and the caller's
    // message keeps its password.
    Message shown;
    static_cast<ProtocolId&>(shown) = message;
    static_cast<MessageCommand&>(shown) = message;
    shown.headers = message.headers;
    auto password = shown.headers.find(header::kPassword);
    if (password != shown.headers.end()) password->second = kMaskedCodeWord;
    std::string head;
    if (!WriteMessageHead(shown, form, head)) {
        lines.push_back(Line(message.command + "   [cannot be shown]"));
        return;
    }
    std::size_t start = 0;
    for (std::size_t end; (end = head.find('\n', start)) != std::string::npos; start = end + 1) {
        // From "A\nB\n\n" this adds "A" and "B"; the empty third piece is skipped.
        if (end > start) lines.push_back(Line(std::string_view(head).substr(start, end - start)));
    }
}

}  // namespace

std::vector<std::string> TraceLines(const Message& message, TextForm form, TraceBody body) {
    std::vector<std::string> lines;
    AddHead(lines, message, form);
    if (body == TraceBody::Length) {
        if (!message.body.empty()) {
            lines.push_back("[body of " + std::to_string(message.body.size()) + " bytes]");
        }
        return lines;
    }
    const std::string_view text = TextUpToNul(message.body);
    std::size_t start = 0;
    // Empty lines inside the body are kept, but a final LF adds none: "a\n\nb\n" gives "a", "" and
    // "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(Line(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

}  // namespace kelvara::tools
