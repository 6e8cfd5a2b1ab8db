/*
 * Writes a Message as the text that goes on the wire, and answers small questions about its
 * headers and version. Both public writers measure the message with EstimateSize64 and pass a
 * capacity to WriteInto, which streams the parts through the operators here into a buffer of fixed
 * length. A part that does not fit puts the stream in a failed state, and the caller then gets
 * false and an empty string instead of a cut message.
 */
#include "protocol/Message.h"

#include <climits>
#include <streambuf>

namespace kelvara {
namespace {

// Seven of these are the slash, the dot, two blanks, two line feeds and the closing NUL of a
// message with a parameter and no headers; the other 13 are left for the version's digits.
constexpr std::int64_t kFixedTextBytes = 20;
constexpr std::int64_t kHeaderLineExtraBytes = 3;  // ":", " " and the line feed

// A stream buffer over a fixed array that never grows: a write past its end fails
// and sets the stream's bad bit.
class FixedBuffer : public std::streambuf {
  public:
    FixedBuffer(char* begin, std::size_t size) { setp(begin, begin + size); }
    std::size_t Written() const { return static_cast<std::size_t>(pptr() - pbase()); }
};

}  // namespace

bool operator==(const ProtocolVersion& a, const ProtocolVersion& b) {
    return a.major == b.major && a.minor == b.minor;
}

bool operator<(const ProtocolVersion& a, const ProtocolVersion& b) {
    return a.major < b.major || (a.major == b.major && a.minor < b.minor);
}

void StampProtocol(Message& message) {
    message.protocol = kProtocolName;
    message.protocol_version.major = kProtocolMajor;
    message.protocol_version.minor = kProtocolMinor;
}

// An empty result can also mean a header that is present with an empty value; search `headers`
// where the difference matters.
std::string GetHeader(const Message& message, const std::string& name) {
    auto found = message.headers.find(name);
    return found == message.headers.end() ? std::string() : found->second;
}

std::ostream& operator<<(std::ostream& os, const ProtocolVersion& version) {
    return os << version.major << '.' << version.minor;
}

std::ostream& operator<<(std::ostream& os, const ProtocolId& id) {
    return os << id.protocol << '/' << id.protocol_version;
}

std::ostream& operator<<(std::ostream& os, const MessageCommand& command) {
    os << command.command;
    if (!command.parameter.empty()) os << ' ' << command.parameter;
    return os;
}

std::ostream& operator<<(std::ostream& os, const Message& message) {
    for (const auto& [name, value] : message.headers) {
        os << name.c_str() << ": " << value.c_str() << '\n';
    }
    os << '\n';
    if (!message.body.empty()) {
        // Written by length, so a NUL inside the body does not end it.
        os.write(message.body.data(), static_cast<std::streamsize>(message.body.size()));
    }
    return os;
}

namespace {

std::int64_t EstimateSize64(const Message& message) {
    std::int64_t size = kFixedTextBytes;
    size += static_cast<std::int64_t>(message.protocol.size());
    size += static_cast<std::int64_t>(message.command.size());
    size += static_cast<std::int64_t>(message.parameter.size());
    for (const auto& [name, value] : message.headers) {
        size += static_cast<std::int64_t>(name.size() + value.size()) + kHeaderLineExtraBytes;
    }
    size += static_cast<std::int64_t>(message.body.size());
    return size;
}

}  // namespace

std::int32_t EstimateSize(const Message& message) {
    const std::int64_t size = EstimateSize64(message);
    return size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size);
}

namespace {

// Writes the text into a buffer of `capacity` bytes that never grows; `withBody` adds
// the body. The NUL that ends the text must fit too.
bool WriteInto(const Message& message, TextForm form, bool withBody, std::int64_t capacity,
               std::string& text) {
    text.clear();
    if (capacity < 0 || capacity > INT32_MAX) return false;
    text.resize(static_cast<std::size_t>(capacity));
    FixedBuffer buffer(text.data(), text.size());
    std::ostream os(&buffer);
    // The two base references pick the operators for the first line; `message` itself would pick
    // the one that writes headers and body.
    const ProtocolId& id = message;
    const MessageCommand& command = message;
    if (form == TextForm::Request) {
        os << command << ' ' << id << '\n';
    } else {
        os << id << ' ' << command << '\n';
    }
    if (withBody) {
        os << message;
    } else {
        for (const auto& [name, value] : message.headers) {
            os << name.c_str() << ": " << value.c_str() << '\n';
        }
        os << '\n';
    }
    os << '\0';
    if (!os) {
        text.clear();
        return false;
    }
    // The NUL only had to fit and is dropped again. An ARENIKA/1.0 reply "200" without parameter
    // or headers has a capacity of 20 + 7 + 3 = 30, writes 18 bytes and keeps 17.
    text.resize(buffer.Written() - 1);
    return true;
}

}  // namespace

bool WriteMessageText(const Message& message, TextForm form, std::string& text) {
    return WriteInto(message, form, true, EstimateSize64(message), text);
}

bool WriteMessageHead(const Message& message, TextForm form, std::string& head) {
    const std::int64_t size = EstimateSize64(message);
    // Tested on the whole size, since without its body an oversized message could pass the check
    // in WriteInto.
    if (size > INT32_MAX) {
        head.clear();
        return false;
    }
    return WriteInto(message, form, false, size - static_cast<std::int64_t>(message.body.size()),
                     head);
}

}  // namespace kelvara
