#pragma once

#include "protocol/Channel.h"
#include "protocol/RequestParser.h"

namespace kelvara {

// Writes replies and reads requests. After each dispatched request it sends back the
// `outgoing` message that the handler filled. The same object serves every request and
// is never cleared, so a handler always sets the whole reply; a handler that answers
// nothing now leaves it with an empty command (`out = Message()`), and nothing is sent.
class ServerChannel final : public Channel {
  public:
    ServerChannel(Socket& socket, const ReplyDispatcher& dispatcher,
                  CrLfLines crLfLines = CrLfLines::Parse);
    ~ServerChannel();

    // Stamps `tag` on the request and its reply before dispatching, so that a handler
    // can tell which connection it serves.
    bool Receive(MessageTag tag) override;

  private:
    TextForm SentForm() const override { return TextForm::Reply; }
};

}  // namespace kelvara
