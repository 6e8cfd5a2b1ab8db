/*
 * Reads a request's first line into command, optional parameter and protocol, and writes a trace
 * line for a request that parses. Unlike a reply's, the parameter here is a single word.
 */
#include "protocol/RequestParser.h"

#include "protocol/HeaderNames.h"
#include "protocol/ParserText.h"
#include "protocol/Trace.h"

namespace kelvara {

RequestParser::RequestParser(SocketReader& reader, const ReplyDispatcher& dispatcher,
                             CrLfLines crLfLines)
    : MessageParser(reader, dispatcher), crLfLines(crLfLines) {}

bool RequestParser::ParseFirstLine(Message& message) {
    std::string line;
    if (ReadFirstLine(message, line) != LineRead::Complete) return false;
    // Set before any check, so that each refusal below leaves the whole line in `command`.
    message.command = line;
    // Has to come before the split, which takes the CR for white space and would lose it.
    if (crLfLines == CrLfLines::Refuse && !line.empty() && line.back() == '\r') {
        state = ParserState::Malformed;
        return false;
    }
    const std::vector<std::string> words = SplitWords(line);
    if (words.size() < 2) {
        state = ParserState::Malformed;
        return false;
    }
    const bool withParameter = words.size() >= 3;
    // With two words, as in "LOGOUT ARENIKA/1.0", the protocol is words[1]; with three, words[1]
    // is the parameter and words[2] the protocol.
    if (!ParseProtocol(words[withParameter ? 2 : 1], message)) {
        state = ParserState::Malformed;
        return false;
    }
    message.command = words[0];
    message.parameter = withParameter ? words[1] : std::string();
    const MessageCommand& command = message;
    const ProtocolId& id = message;
    if (std::ostream* trace = TraceOutput()) {
        *trace << "Recieved command: " << command << ' ' << id << '\n' << std::flush;
    }
    state = ParserState::Ready;
    return true;
}

bool RequestParser::TraceShowsValue(const std::string& name) const {
    return name != header::kPassword;
}

}  // namespace kelvara
