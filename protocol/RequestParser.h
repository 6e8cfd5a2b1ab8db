#pragma once

#include "protocol/MessageParser.h"

namespace kelvara {

// What a request line that ends in CR (a peer ending its lines with CR LF) is.
enum class CrLfLines {
    Parse,   // the CR is white space like any other: the line parses
    Refuse,  // the line is malformed and stays whole in `command`
};

// Request form: "COMMAND [parameter] ARENIKA/1.0". Traces each request line; the value
// of a "Password" header is never traced in the clear.
class RequestParser : public MessageParser {
  public:
    RequestParser(SocketReader& reader, const ReplyDispatcher& dispatcher,
                  CrLfLines crLfLines = CrLfLines::Parse);
    bool ParseFirstLine(Message& message) override;

  protected:
    bool TraceShowsValue(const std::string& name) const override;

  private:
    CrLfLines crLfLines;
};

}  // namespace kelvara
