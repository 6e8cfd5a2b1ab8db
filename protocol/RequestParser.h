#pragma once

#include "protocol/MessageParser.h"

namespace kelvara {

// Request form: "COMMAND [parameter] ARENIKA/1.0". Traces each request line; the value
// of a "Password" header is never traced in the clear.
class RequestParser : public MessageParser {
  public:
    using MessageParser::MessageParser;
    bool ParseFirstLine(Message& message) override;

  protected:
    bool TraceShowsValue(const std::string& name) const override;
};

}  // namespace kelvara
