/*
 * Splits a reply's first line into protocol, command and parameter; all three must be present. The
 * state ends as Ready, or as Malformed with the whole line kept in `command`.
 */
#include "protocol/ReplyParser.h"

#include "protocol/ParserText.h"

namespace kelvara {

ReplyParser::ReplyParser(SocketReader& reader, const ReplyDispatcher& dispatcher)
    : MessageParser(reader, dispatcher, CarriageReturns::Drop) {}

bool ReplyParser::ParseFirstLine(Message& message) {
    std::string line;
    if (ReadFirstLine(message, line) != LineRead::Complete) return false;
    std::string rest = line;
    const std::string protocol_version = CutFirstWord(rest);
    const std::string command = CutFirstWord(rest);
    std::size_t start = 0;
    while (start < rest.size() && IsWhiteSpace(rest[start])) ++start;
    // Everything after the white space is the parameter, so a text of several words such as "Wrong
    // password" stays in one piece.
    const std::string parameter = rest.substr(start);
    if (protocol_version.empty() || command.empty() || parameter.empty() ||
        !ParseProtocol(protocol_version, message)) {
        message.command = line;
        state = ParserState::Malformed;
        return false;
    }
    message.command = command;
    message.parameter = parameter;
    state = ParserState::Ready;
    return true;
}

}  // namespace kelvara
