#pragma once

#include "protocol/Channel.h"

namespace kelvara {

// Writes requests and reads replies.
class ClientChannel final : public Channel {
  public:
    ClientChannel(Socket& socket, const ReplyDispatcher& dispatcher);
    ~ClientChannel();

    // The tag is not used on the client side.
    bool Receive(MessageTag tag) override;

  private:
    TextForm SentForm() const override { return TextForm::Request; }
};

}  // namespace kelvara
