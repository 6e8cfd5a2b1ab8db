/*
 * Sends messages and answers questions about the receive side from the reader and the parser. A
 * derived class supplies the parser; while there is none, the state is Ready, nothing counts as
 * refused and ReceiveInto returns false. Sending uses neither of them, only the socket.
 */
#include "protocol/Channel.h"

#include <string>

#include "net/Socket.h"
#include "protocol/HeaderNames.h"
#include "protocol/MessageObserver.h"
#include "protocol/ParserText.h"

namespace kelvara {

Channel::Channel(Socket& socket, const ReplyDispatcher& dispatcher)
    : reader(std::make_unique<SocketReader>(&socket, kReceiveCapacity, kMaxUnreadBytes)),
      dispatcher(dispatcher),
      socket(socket) {}

Channel::~Channel() {
    // The derived class builds its parser on the reader, so the parser goes first.
    parser.reset();
    reader.reset();
}

bool Channel::IsAlive() const {
    return reader->IsConnected();
}

ParserState Channel::State() const {
    return parser ? parser->State() : ParserState::Ready;
}

std::int64_t Channel::AwaitedBodyLength() const {
    if (State() != ParserState::AwaitingBody) return 0;
    const auto found = incoming.headers.find(header::kContentLength);
    return found == incoming.headers.end() ? 0 : ReadLeadingInt64(found->second);
}

std::int32_t Channel::BufferedBytes() const {
    return reader->Available();
}

void Channel::SetMaxUnreadBytes(std::int64_t bytes) {
    reader->SetMaxUnread(bytes);
}

const std::string& Channel::RefusedBodyLength() const {
    // Static, because the caller gets a reference that must outlive this call.
    static const std::string kNone;
    return parser ? parser->RefusedBodyLength() : kNone;
}

bool Channel::RefusedHeaderBlock() const {
    return parser && parser->RefusedHeaderBlock();
}

bool Channel::ReceiveInto(Message& message) {
    return parser ? parser->Parse(message) : false;
}

bool Channel::Send(const Message& message, SendProgress* progress) {
    // The body goes out from where it is: a large solution is never copied again.
    std::string head;
    // The head comes first: when it cannot be made, the observer hears nothing and no byte is
    // sent.
    if (!WriteMessageHead(message, SentForm(), head)) return false;
    if (observer != nullptr) observer->OnSending(message);
    return socket.SendAll(head, message.body, progress);
}

}  // namespace kelvara
