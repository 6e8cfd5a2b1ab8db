/*
 * Each Receive call takes one request through the parser, the dispatcher and, if a reply was set,
 * Send.
 */
#include "protocol/ServerChannel.h"

#include "protocol/MessageObserver.h"
#include "protocol/ReplyDispatcher.h"

namespace kelvara {

ServerChannel::ServerChannel(Socket& socket, const ReplyDispatcher& dispatcher, CrLfLines crLfLines)
    : Channel(socket, dispatcher) {
    // `parser` belongs to the base class and needs its `reader`, so it is set here, not in the
    // initializer list.
    parser = std::make_unique<RequestParser>(*reader, dispatcher, crLfLines);
}

ServerChannel::~ServerChannel() = default;

bool ServerChannel::Receive(MessageTag tag) {
    if (parser->State() == ParserState::Closed) return false;
    incoming.tag = tag;
    outgoing.tag = tag;
    // A malformed request is dispatched too, so it can be answered.
    if (ReceiveInto(incoming) || parser->State() == ParserState::Malformed) {
        if (observer != nullptr) observer->OnReceived(incoming);
        dispatcher.Dispatch(incoming, outgoing);
        if (!outgoing.command.empty()) Send(outgoing);
        return true;
    }
    return false;
}

}  // namespace kelvara
