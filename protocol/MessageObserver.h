#pragma once

#include "protocol/Message.h"

namespace kelvara {

// Sees every message a channel has sent or is about to dispatch, for a program's own
// trace. Called on the thread that sends or receives (so from more than one thread);
// the message is valid only during the call, and the observer must neither send nor
// receive from inside it.
class MessageObserver {
  public:
    virtual ~MessageObserver();

    // A message whose text is about to be handed to the connection: before it goes, so
    // that a trace never shows the answer ahead of its request.
    virtual void OnSending(const Message& message) = 0;
    // A received message just before it is dispatched, malformed ones included.
    virtual void OnReceived(const Message& message) = 0;
};

}  // namespace kelvara
