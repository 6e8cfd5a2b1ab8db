/*
 * Routes a received message to one handler by its command. Dispatch first tests the limits, the
 * protocol name and the version, then looks for the row, then for the length header that a sized
 * row needs; a message that fails any of these goes to the default handler. BodyKind reads the
 * same table for the parser, so both agree on which commands carry a body.
 */
#include "protocol/ReplyDispatcher.h"

#include "protocol/HeaderNames.h"

namespace kelvara {
namespace {

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

ReplyDispatcher::ReplyDispatcher(const ReplyTable& table, ReplyHandler defaultHandler,
                                 std::string protocol, std::int32_t major, std::int32_t minor,
                                 const ReplyDispatcher* next)
    : table(table), defaultHandler(defaultHandler), next(next) {
    supported.protocol = std::move(protocol);
    supported.protocol_version.major = major;
    supported.protocol_version.minor = minor;
}

void ReplyDispatcher::Dispatch(Message& message, Message& out) const {
    if (message.command.size() > kMaxCommandLength || message.protocol.empty() ||
        !SameProtocolName(message.protocol, supported.protocol) ||
        supported.protocol_version < message.protocol_version ||
        message.headers.size() > kMaxHeaders) {
        defaultHandler(message, out);
        return;
    }
    auto row = table.find(message.command);
    if (row == table.end()) {
        defaultHandler(message, out);
        return;
    }
    const ReplyHandlerEntry& entry = row->second;
    // A flags value of 0x0202 means a sized body in the low byte and older versions accepted in
    // the high byte.
    if ((entry.flags & 0xFF) == kBodyKindSized &&
        message.headers.count(header::kContentLength) == 0) {
        // The header is known to be absent here, so the insert takes effect and the default
        // handler can recognise the case by "-1".
        message.headers.insert({header::kContentLength, "-1"});
        defaultHandler(message, out);
        return;
    }
    // Newer versions were turned away above, so a version that differs here is an older one.
    if (message.protocol_version == supported.protocol_version ||
        VersionRule(entry.flags) == kVersionRuleOlderToo) {
        entry.handler(message, out);
    } else if (next != nullptr) {
        next->Dispatch(message, out);
    } else {
        defaultHandler(message, out);
    }
}

bool ReplyDispatcher::SameProtocolName(const std::string& a, const std::string& b) {
    if (a.empty() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

// A row whose low byte is 0 gives the same answer as no row, and the parser then ends the message
// as Malformed.
int ReplyDispatcher::BodyKind(const std::string& command) const {
    auto row = table.find(command);
    return row == table.end() ? 0 : (row->second.flags & 0xFF);
}

}  // namespace kelvara
