#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace kelvara {

// The minor number is declared first; the text form is "major.minor".
struct ProtocolVersion {
    std::int32_t minor = 0;
    std::int32_t major = 0;
};

bool operator==(const ProtocolVersion& a, const ProtocolVersion& b);
// Compares majors first, then minors.
bool operator<(const ProtocolVersion& a, const ProtocolVersion& b);

struct ProtocolId {
    std::string protocol;
    ProtocolVersion protocol_version;
};

// The protocol this system speaks: "ARENIKA" 1.0.
constexpr const char* kProtocolName = "ARENIKA";
constexpr std::int32_t kProtocolMajor = 1;
constexpr std::int32_t kProtocolMinor = 0;

struct MessageCommand {
    std::string command;    // request: command word; reply: three-digit code
    std::string parameter;  // may be empty
};

struct MessageTag {
    MessageTag() = default;
    MessageTag(std::int32_t first, std::int32_t second) : first(first), second(second) {}
    std::int32_t first = 0;
    std::int32_t second = 0;
};

// Header names are unique and ordered byte by byte (unsigned), case-sensitive.
// `headers[name] = value` replaces a value; `headers.insert({name, value})` keeps the
// first one.
using HeaderMap = std::map<std::string, std::string>;

// One protocol message in either direction. A plain value type.
struct Message : ProtocolId, MessageCommand {
    HeaderMap headers;
    std::string body;  // bytes; may hold NUL
    MessageTag tag;    // stamped by the server side; never on the wire
};

// Sets the message's protocol part to "ARENIKA" 1.0.
void StampProtocol(Message& message);

// The value of header `name`, or an empty string when the message lacks it.
std::string GetHeader(const Message& message, const std::string& name);

std::ostream& operator<<(std::ostream& os, const ProtocolVersion& version);
std::ostream& operator<<(std::ostream& os, const ProtocolId& id);
std::ostream& operator<<(std::ostream& os, const MessageCommand& command);
// The header block, the empty line and the body; never the first line. Header names
// and values are written up to their first NUL byte.
std::ostream& operator<<(std::ostream& os, const Message& message);

// The size of the buffer that the text of `message` is written into: 20, plus the
// lengths of protocol, command and parameter, plus name + value + 3 per header, plus
// the body. Saturates at INT32_MAX for absurdly large messages.
std::int32_t EstimateSize(const Message& message);

enum class TextForm { Request, Reply };

// Writes the exact wire text of `message` into `text`, in a buffer of exactly
// EstimateSize bytes. False, with `text` empty, when the text would not fit that
// buffer (version numbers longer than 13 characters together) or the message is too
// large to be sized: such a message is never sent, not even in part.
bool WriteMessageText(const Message& message, TextForm form, std::string& text);

// The same text without its body: the first line, the header lines and the empty
// line, under the same rule (the whole text must fit EstimateSize). The wire text is
// `head` followed by `message.body`; a sender can hand both to the socket without
// copying a large body.
bool WriteMessageHead(const Message& message, TextForm form, std::string& head);

}  // namespace kelvara
