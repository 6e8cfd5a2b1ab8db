/*
 * Builds one message in three steps, first line, header block and body, from whatever the reader
 * holds. `state` carries the stopping point from one Parse call to the next, and the headers
 * gathered so far stay in the message, so the caller must pass the same untouched message until
 * Parse returns true or the state is Malformed or Closed. The dispatcher's table decides from the
 * command whether a body follows the headers. A derived class supplies the first line's form.
 */
#include "protocol/MessageParser.h"

#include <utility>

#include "net/SocketReader.h"
#include "protocol/HeaderNames.h"
#include "protocol/ParserText.h"
#include "protocol/ReplyDispatcher.h"
#include "protocol/Trace.h"

namespace kelvara {
namespace {

// Writes text up to its first NUL, as a zero-terminated string would be written.
void WriteUpToNul(std::ostream& os, const std::string& text) {
    const std::string_view shown = TextUpToNul(text);
    os.write(shown.data(), static_cast<std::streamsize>(shown.size()));
}

}  // namespace

MessageParser::MessageParser(SocketReader& reader, const ReplyDispatcher& dispatcher)
    : reader(reader), dispatcher(dispatcher) {}

MessageParser::MessageParser(SocketReader& reader, const ReplyDispatcher& dispatcher,
                             CarriageReturns carriageReturns)
    : reader(reader), dispatcher(dispatcher), carriageReturns(carriageReturns) {}

int MessageParser::ReadLine(std::string& line) {
    reader.ReadUntil(line, '\n');
    // With Keep, the line that closes a CR LF header block would arrive as a single CR, which is
    // not empty, and the block would not end there.
    if (carriageReturns == CarriageReturns::Drop && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return static_cast<int>(line.size());
}

MessageParser::~MessageParser() = default;

bool MessageParser::TraceShowsValue(const std::string&) const {
    return true;
}

bool MessageParser::Parse(Message& message) {
    // In these two states the first line is already consumed; every other state starts a new
    // message and forgets what the last one had refused.
    if (state != ParserState::AwaitingHeaders && state != ParserState::AwaitingBody) {
        refusedBodyLength.clear();
        refusedHeaderBlock = false;
        if (!ParseFirstLine(message)) return false;
    }
    if (state != ParserState::AwaitingBody) {
        if (!ParseHeaders(message)) return false;
    }
    // Without a row nobody can tell whether a body follows, so the message ends as Malformed. A
    // resumed call looks the command up again.
    const int kind = dispatcher.BodyKind(message.command);
    if (kind == 0) {
        state = ParserState::Malformed;
        return false;
    }
    if (kind == kBodyKindSized) {
        if (!ParseBody(message)) return false;
    }
    state = ParserState::Ready;
    return true;
}

MessageParser::LineRead MessageParser::ReadFirstLine(Message& message, std::string& line) {
    line.clear();
    ReadLine(line);
    if (!reader.IsConnected()) {
        state = ParserState::Closed;
        return LineRead::Stopped;
    }
    if (reader.IsIncomplete()) {
        // Exactly 1024 waiting bytes without a line feed still wait for more; 1025 give up, and
        // the text goes into `command` for the handler to see.
        if (reader.Available() > kMaxBufferedFirstLine) {
            reader.ReadUntilOrEnd(line, '\n');
            message.command = line;
            state = ParserState::Malformed;
        } else {
            state = ParserState::AwaitingFirstLine;
        }
        return LineRead::Stopped;
    }
    if (line.size() > kMaxFirstLine) {
        message.command = line;
        state = ParserState::Malformed;
        return LineRead::Stopped;
    }
    return LineRead::Complete;
}

bool MessageParser::ParseHeaders(Message& message) {
    // A new header block begins a new message: nothing of the previous one may stay,
    // or a message without a body would carry the last message's body along.
    if (state != ParserState::AwaitingHeaders) {
        message.headers.clear();
        message.body.clear();
        headerBlockBytes = 0;
    }
    if (!reader.IsConnected()) {
        state = ParserState::Closed;
        return false;
    }
    std::string line;
    std::pair<std::string, std::string> header;
    for (int count = 1;; ++count) {
        line.clear();
        ReadLine(line);
        // Tested after the read, so the 1025th read of a call is refused whatever it gives, even
        // the empty line.
        if (count > kMaxHeaderLinesPerCall) {
            // More lines than a whole block may hold: what follows would be read as
            // replies of their own.
            refusedHeaderBlock = true;
            state = ParserState::Malformed;
            return false;
        }
        if (reader.IsIncomplete()) {
            if (!reader.IsConnected()) {
                state = ParserState::Closed;
                return false;
            }
            if (reader.Available() >= kHeaderDiscardBytes) {
                // Counted before Discard drops them, so a peer that sends no line feed at all
                // still runs into the block limit.
                headerBlockBytes += reader.Available();
                reader.Discard();
            }
        } else {
            headerBlockBytes += static_cast<std::int64_t>(line.size()) + 1;
        }
        // The limit is 1024 * 1024 = 1048576 bytes; a block of exactly that size passes. This
        // comes before the return for an unfinished line, so the limit also holds while waiting.
        if (headerBlockBytes > kMaxHeaderBlockBytes) {
            refusedHeaderBlock = true;
            state = ParserState::Malformed;
            return false;
        }
        if (reader.IsIncomplete()) {
            state = ParserState::AwaitingHeaders;
            return false;
        }
        // An overlong line, like one without a colon below, is skipped and not fatal, but its
        // bytes have been counted.
        if (line.size() > kMaxHeaderLine) continue;
        if (line.empty()) {
            state = ParserState::Ready;
            return true;
        }
        if (!ParseHeaderLine(line, header)) continue;
        // A repeated name keeps its first value, so a second Content-Length cannot change the
        // body's length. The trace shows the repeated line all the same.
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
            state = ParserState::Malformed;
            return false;
        }
    }
}

bool MessageParser::ParseBody(Message& message) {
    message.body.clear();
    auto found = message.headers.find(header::kContentLength);
    if (found == message.headers.end()) {
        state = ParserState::Malformed;
        return false;
    }
    // Only the leading number counts: "12abc" gives 12, and a value without digits gives 0, an
    // empty body.
    const std::int64_t length = ReadLeadingInt64(found->second);
    if (length < 0 || length > kMaxBodyLength) {
        // A refused length counts as no length: the dispatcher then routes the message
        // to its default handler instead of handing a row an empty body.
        refusedBodyLength = found->second;  // never empty: "" reads as 0
        message.headers.erase(found);
        state = ParserState::Malformed;
        return false;
    }
    // Handled apart because a 0 from ReadExact is taken below to mean that the body is not there
    // yet.
    if (length == 0) {
        state = ParserState::Ready;
        return true;
    }
    if (reader.ReadExact(message.body, static_cast<std::uint32_t>(length)) == 0) {
        // The headers stay, so the next Parse comes straight back to this step and reads the
        // length from them again.
        message.body.clear();
        state = ParserState::AwaitingBody;
        return false;
    }
    if (std::ostream* trace = TraceOutput()) {
        *trace << "Parsed body: ";
        WriteUpToNul(*trace, message.body);
        *trace << '\n' << std::flush;
    }
    state = ParserState::Ready;
    return true;
}

}  // namespace kelvara
