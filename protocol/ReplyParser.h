#pragma once

#include "protocol/MessageParser.h"

namespace kelvara {

// Reply form: "ARENIKA/1.0 code parameter". A CR before a line's LF is dropped: a
// server that ends its lines with CR LF is read as one that ends them with LF.
class ReplyParser : public MessageParser {
  public:
    ReplyParser(SocketReader& reader, const ReplyDispatcher& dispatcher);
    bool ParseFirstLine(Message& message) override;
};

}  // namespace kelvara
