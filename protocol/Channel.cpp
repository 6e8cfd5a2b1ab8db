#include "protocol/Channel.h"

#include <string>

#include "net/Socket.h"

namespace kelvara {

Channel::Channel(Socket& socket, const ReplyDispatcher& dispatcher)
    : reader(std::make_unique<SocketReader>(&socket, kReceiveCapacity)),
      dispatcher(dispatcher),
      socket(socket) {}

Channel::~Channel() {
    parser.reset();
    reader.reset();
}

bool Channel::IsAlive() const { return reader->IsConnected(); }

ParserState Channel::State() const { return parser ? parser->State() : Ready; }

bool Channel::ReceiveInto(Message& message) { return parser ? parser->Parse(message) : false; }

bool Channel::SendText(const Message& message, TextForm form) {
    std::string text;
    if (!WriteMessageText(message, form, text)) return false;
    return socket.SendAll(text.data(), static_cast<int>(text.size()));
}

}  // namespace kelvara
