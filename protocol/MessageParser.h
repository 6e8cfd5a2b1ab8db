#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/Message.h"

namespace kelvara {

class SocketReader;
class ReplyDispatcher;

// The numbers are part of the contract: the channels test Malformed and Closed.
enum class ParserState : std::int32_t {
    Ready = 0,
    Malformed = 1,
    AwaitingFirstLine = 2,
    AwaitingHeaders = 3,
    AwaitingBody = 4,
    Closed = 5,
};

// Cuts one Message out of what a SocketReader has buffered, incrementally: each Parse
// goes as far as the buffered bytes allow and remembers where it stopped. Consumes
// only complete lines and whole bodies, so a resumed call reads nothing twice.
class MessageParser {
  public:
    static constexpr std::size_t kMaxFirstLine = 1024;
    // More unterminated bytes than this at the start of a message give the line up.
    static constexpr std::int32_t kMaxBufferedFirstLine = 1024;
    static constexpr std::size_t kMaxHeaderLine = 1023;
    // This many unterminated bytes inside the header block are thrown away.
    static constexpr std::int32_t kHeaderDiscardBytes = 1024;
    static constexpr int kMaxHeaderLinesPerCall = 1024;
    static constexpr std::size_t kMaxHeaders = 1024;
    // The most bytes one header block may take, across calls, skipped lines and
    // discarded bytes included: kMaxHeaders lines at their longest. A peer whose block
    // does not end by then is not speaking this protocol (or ends its lines in a way the
    // parser does not read), and waiting on would be silence for ever.
    static constexpr std::int64_t kMaxHeaderBlockBytes =
        static_cast<std::int64_t>(kMaxHeaders) * (kMaxHeaderLine + 1);
    // A "Content-Length" above this (or below 0) ends the message as Malformed, with
    // that header removed.
    static constexpr std::int64_t kMaxBodyLength = 16 * 1024 * 1024;

    // Both are borrowed and must outlive the parser.
    MessageParser(SocketReader& reader, const ReplyDispatcher& dispatcher);
    virtual ~MessageParser();

    // True when one whole message is in `message`.
    bool Parse(Message& message);
    ParserState State() const { return state; }
    // The "Content-Length" value that the body step of the current message refused (and
    // removed); empty when it refused none. Cleared when the next message begins.
    const std::string& RefusedBodyLength() const { return refusedBodyLength; }
    // True when the current message ended as Malformed because its header block did not
    // end within kMaxHeaderBlockBytes, or had more than kMaxHeaderLinesPerCall lines in
    // one call. Cleared when the next message begins.
    bool RefusedHeaderBlock() const { return refusedHeaderBlock; }

    // Reads and splits the first line; the two directions differ only here.
    virtual bool ParseFirstLine(Message& message) = 0;
    bool ParseHeaders(Message& message);
    bool ParseBody(Message& message);

  protected:
    // Whether a CR right before a line's LF is dropped: replies from a server that ends
    // its lines with CR LF then read as the same replies with LF.
    enum class CarriageReturns { Keep, Drop };
    MessageParser(SocketReader& reader, const ReplyDispatcher& dispatcher,
                  CarriageReturns carriageReturns);

    enum class LineRead { Complete, Stopped };
    // The shared start of both first-line forms: reads one line into `line`, or sets
    // the state (Closed, AwaitingFirstLine, Malformed with the text in `command`).
    LineRead ReadFirstLine(Message& message, std::string& line);
    // Whether the trace of a header shows its value; request parsers hide secrets.
    virtual bool TraceShowsValue(const std::string& name) const;
    // What a header trace shows in place of a hidden value; fixed length, so that it
    // tells nothing about the secret.
    static constexpr const char* kMaskedValue = "********";

    SocketReader& reader;
    ParserState state = ParserState::Ready;
    const ReplyDispatcher& dispatcher;
    std::string refusedBodyLength;

  private:
    // Reads one line (see SocketReader::ReadUntil) and drops its CR if asked to.
    int ReadLine(std::string& line);

    CarriageReturns carriageReturns = CarriageReturns::Keep;
    bool refusedHeaderBlock = false;
    std::int64_t headerBlockBytes = 0;  // of the block being read
};

}  // namespace kelvara
