#pragma once

#include "protocol/MessageParser.h"

namespace kelvara {

// Reply form: "ARENIKA/1.0 code parameter".
class ReplyParser : public MessageParser {
  public:
    using MessageParser::MessageParser;
    bool ParseFirstLine(Message& message) override;
};

}  // namespace kelvara
