/*
 * Receives replies by parsing them into the shared incoming message and handing that to the
 * dispatcher.
 */
#include "protocol/ClientChannel.h"

#include "protocol/MessageObserver.h"
#include "protocol/ReplyDispatcher.h"
#include "protocol/ReplyParser.h"

namespace kelvara {

ClientChannel::ClientChannel(Socket& socket, const ReplyDispatcher& dispatcher)
    : Channel(socket, dispatcher) {
    parser = std::make_unique<ReplyParser>(*reader, dispatcher);
}

ClientChannel::~ClientChannel() = default;

bool ClientChannel::Receive(MessageTag) {
    if (parser->State() == ParserState::Closed) return false;
    // The state is read after the parse: a malformed message is dispatched too, even when
    // ReceiveInto returns false.
    if (ReceiveInto(incoming) || parser->State() == ParserState::Malformed) {
        if (observer != nullptr) observer->OnReceived(incoming);
        dispatcher.Dispatch(incoming, outgoing);
        return true;
    }
    return false;
}

}  // namespace kelvara
