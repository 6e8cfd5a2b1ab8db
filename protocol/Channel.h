#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/SocketReader.h"
#include "protocol/Message.h"
#include "protocol/MessageParser.h"

namespace kelvara {

class Socket;
struct SendProgress;
class ReplyDispatcher;
class MessageObserver;

// Joins one socket to the message layer: Send writes one message's text, Receive
// completes and dispatches at most one message. The socket and the dispatcher are
// borrowed and must outlive the channel. Receive belongs to one thread; Send may be
// called from several (each text leaves whole, never interleaved).
class Channel {
  public:
    static constexpr std::int32_t kReceiveCapacity = 0x100000;
    // The most unread bytes a channel holds: the largest message the parsers accept (a
    // body of kMaxBodyLength after a first line and at most 1024 header lines of 1 KiB)
    // with room to spare. The rest waits in the kernel.
    static constexpr std::int64_t kMaxUnreadBytes = MessageParser::kMaxBodyLength + 0x400000;

    Channel(Socket& socket, const ReplyDispatcher& dispatcher);
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // True once the whole text was handed to the socket. False, with nothing written,
    // when the text cannot be made; false too when the connection fails or stalls
    // part-way (the peer's stream is broken then, and the channel dies with it).
    // `progress` (may be null) follows the text as it leaves.
    bool Send(const Message& message, SendProgress* progress = nullptr);
    // True when a message (malformed ones included) was dispatched in this call.
    virtual bool Receive(MessageTag tag) = 0;

    // False once the reader has seen the peer close or a receive error.
    bool IsAlive() const;
    // Parser state of the receive side.
    ParserState State() const;
    // The "Content-Length" of the message whose body is being awaited; 0 in any other
    // state. A server can then decide to make room for it before reading on.
    std::int64_t AwaitedBodyLength() const;
    // Received bytes not yet consumed by the parser; never above kMaxUnreadBytes.
    std::int32_t BufferedBytes() const;
    // Holds at most `bytes` unread from the next receive on (kMaxUnreadBytes at first):
    // a server lowers it for a peer that has yet to prove who it is.
    void SetMaxUnreadBytes(std::int64_t bytes);
    // The "Content-Length" value that the parser refused (too large or negative) in the
    // message it dispatched last; empty when it refused none.
    const std::string& RefusedBodyLength() const;
    // True when the message dispatched last was refused because its header block did
    // not end within the parser's bounds (MessageParser::RefusedHeaderBlock).
    bool RefusedHeaderBlock() const;
    // Shows every sent and every received message to `observer` (borrowed; null: none).
    // Set before the channel is used.
    void SetObserver(MessageObserver* observer) { this->observer = observer; }

  protected:
    ~Channel();
    bool ReceiveInto(Message& message);
    // How this direction writes its messages: requests or replies.
    virtual TextForm SentForm() const = 0;

    std::unique_ptr<SocketReader> reader;
    const ReplyDispatcher& dispatcher;
    Socket& socket;
    std::unique_ptr<MessageParser> parser;
    Message incoming;
    Message outgoing;
    MessageObserver* observer = nullptr;
};

}  // namespace kelvara
