#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "protocol/Message.h"

namespace kelvara {

// Called for one dispatched message: the message received (read-only) and a second
// message that a server-side handler fills with its reply. Client handlers leave it.
using ReplyHandler = void (*)(const Message& message, Message& out);

// One table row. Low byte of `flags`: body kind (2: a body of "Content-Length"
// bytes; anything else: no body). High byte: version rule (2: also older versions).
struct ReplyHandlerEntry {
    std::uint16_t flags = 0;
    ReplyHandler handler = nullptr;
};

constexpr int kBodyKindNone = 1;
constexpr int kBodyKindSized = 2;
constexpr int kVersionRuleExact = 1;
constexpr int kVersionRuleOlderToo = 2;

// Keys compare byte by byte, so "200" matches only "200".
using ReplyTable = std::map<std::string, ReplyHandlerEntry>;

// Checks a received message against the protocol it serves and a few limits, and
// calls exactly one handler: its table row's, its default handler, or (for an older
// version that the row does not take) the next dispatcher's. A chain is not guarded
// against cycles; nothing builds one.
class ReplyDispatcher {
  public:
    static constexpr std::size_t kMaxCommandLength = 1023;
    static constexpr std::size_t kMaxHeaders = 1023;

    // Note the order: major before minor. `table` and `next` are borrowed.
    ReplyDispatcher(const ReplyTable& table, ReplyHandler defaultHandler, std::string protocol,
                    std::int32_t major, std::int32_t minor, const ReplyDispatcher* next = nullptr);

    // May add "Content-Length: -1" to `message` (a sized row without the header).
    void Dispatch(Message& message, Message& out) const;

    // 0 when the table has no row for `command`, else the row's body kind.
    int BodyKind(const std::string& command) const;
    static int VersionRule(std::uint16_t flags) { return (flags >> 8) & 0xFF; }
    // Byte by byte with A to Z taken as a to z; an empty name never matches.
    static bool SameProtocolName(const std::string& a, const std::string& b);

    const ProtocolId& Supported() const { return supported; }

  private:
    const ReplyTable& table;
    ReplyHandler defaultHandler;
    const ReplyDispatcher* next;
    ProtocolId supported;
};

}  // namespace kelvara
