#include "protocol/MessageParser.h"

#include <cstring>
#include <utility>

#include "net/SocketReader.h"
#include "protocol/ParserText.h"
#include "protocol/ReplyDispatcher.h"
#include "protocol/Trace.h"

namespace kelvara {
namespace {

// Writes text up to its first NUL, as a zero-terminated string would be written.
void WriteUpToNul(std::ostream& os, const std::string& text) {
    const void* nul = std::memchr(text.data(), '\0', text.size());
    const std::size_t length =
        nul == nullptr ? text.size()
                       : static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
    os.write(text.data(), static_cast<std::streamsize>(length));
}

}  // namespace

MessageParser::MessageParser(SocketReader& reader, const ReplyDispatcher& dispatcher)
    : reader(reader), dispatcher(dispatcher) {}

MessageParser::~MessageParser() = default;

bool MessageParser::TraceShowsValue(const std::string&) const {
    return true;
}

bool MessageParser::Parse(Message& message) {
    if (state != AwaitingHeaders && state != AwaitingBody) {
        if (!ParseFirstLine(message)) return false;
    }
    if (state != AwaitingBody) {
        if (!ParseHeaders(message)) return false;
    }
    const int kind = dispatcher.BodyKind(message.command);
    if (kind == 0) {
        state = Malformed;
        return false;
    }
    if (kind == kBodyKindSized) {
        if (!ParseBody(message)) return false;
    }
    state = Ready;
    return true;
}

MessageParser::LineRead MessageParser::ReadFirstLine(Message& message, std::string& line) {
    line.clear();
    reader.ReadUntil(line, '\n');
    if (!reader.IsConnected()) {
        state = Closed;
        return LineRead::Stopped;
    }
    if (reader.IsIncomplete()) {
        if (reader.Available() > kMaxBufferedFirstLine) {
            reader.ReadUntilOrEnd(line, '\n');
            message.command = line;
            state = Malformed;
        } else {
            state = AwaitingFirstLine;
        }
        return LineRead::Stopped;
    }
    if (line.size() > kMaxFirstLine) {
        message.command = line;
        state = Malformed;
        return LineRead::Stopped;
    }
    return LineRead::Complete;
}

bool MessageParser::ParseHeaders(Message& message) {
    // A new header block begins a new message: nothing of the previous one may stay,
    // or a message without a body would carry the last message's body along.
    if (state != AwaitingHeaders) {
        message.headers.clear();
        message.body.clear();
    }
    if (!reader.IsConnected()) {
        state = Closed;
        return false;
    }
    std::string line;
    std::pair<std::string, std::string> header;
    for (int count = 1;; ++count) {
        line.clear();
        reader.ReadUntil(line, '\n');
        if (count > kMaxHeaderLinesPerCall) {
            state = Malformed;
            return false;
        }
        if (reader.IsIncomplete()) {
            if (!reader.IsConnected()) {
                state = Closed;
                return false;
            }
            if (reader.Available() >= kHeaderDiscardBytes) reader.Discard();
            state = AwaitingHeaders;
            return false;
        }
        if (line.size() > kMaxHeaderLine) continue;
        if (line.empty()) {
            state = Ready;
            return true;
        }
        if (!ParseHeaderLine(line, header)) continue;
        message.headers.insert(header);
        if (std::ostream* trace = TraceOutput()) {
            *trace << "Parsed header: ";
            WriteUpToNul(*trace, header.first);
            *trace << ':';
            if (TraceShowsValue(header.first)) {
                WriteUpToNul(*trace, header.second);
            } else {
                *trace << kMaskedValue;
            }
            *trace << '\n' << std::flush;
        }
        if (message.headers.size() > kMaxHeaders) {
            state = Malformed;
            return false;
        }
    }
}

bool MessageParser::ParseBody(Message& message) {
    message.body.clear();
    auto found = message.headers.find("Content-Length");
    if (found == message.headers.end()) {
        state = Malformed;
        return false;
    }
    const std::int64_t length = ReadLeadingInt64(found->second);
    if (length < 0 || length > kMaxBodyLength) {
        state = Malformed;
        return false;
    }
    if (length == 0) {
        state = Ready;
        return true;
    }
    if (reader.ReadExact(message.body, static_cast<std::uint32_t>(length)) == 0) {
        message.body.clear();
        state = AwaitingBody;
        return false;
    }
    if (std::ostream* trace = TraceOutput()) {
        *trace << "Parsed body: ";
        WriteUpToNul(*trace, message.body);
        *trace << '\n' << std::flush;
    }
    state = Ready;
    return true;
}

}  // namespace kelvara
