#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "client/ClientListener.h"
#include "net/ClientSocket.h"
#include "net/WakeSignal.h"
#include "protocol/ClientChannel.h"
#include "protocol/ReplyDispatcher.h"

namespace kelvara {

// The longest the receive thread waits for bytes before it looks at the socket again.
constexpr std::chrono::milliseconds PollInterval{1000};

// The waits of one connection. The programs keep the defaults; tests shorten them.
struct ClientTimings {
    // The receive thread's longest wait for bytes.
    std::chrono::milliseconds pause = PollInterval;
    // How long Connect waits for the server to answer.
    std::chrono::milliseconds connectLimit = ClientSocket::kConnectTimeLimit;
    // How long a request may take to leave: this, plus its size at the floor rate
    // (bytes per second). Past it the connection is given up.
    std::chrono::milliseconds sendStallLimit = Socket::kSendStallLimit;
    std::int64_t sendFloorRate = Socket::kSendFloorRate;
    // How long a write to the history keeps trying while another program holds the file.
    std::chrono::milliseconds historyRetryLimit{10000};
};

// One connection to the contest server: the socket, a receive channel that only the
// receive thread uses, a send channel for every request, and the reply table with its
// dispatcher. Events reach the listener through ActiveListener, on the receive thread.
//
// Threads: construction, Connect, StartReceiving, Disconnect and destruction belong to
// one controlling thread; requests may come from it and from inside events.
// Destroying the object joins a receive thread that has left its loop; destroying it
// while the loop still runs stops the loop first and waits for it. Never destroy it
// from inside one of its own events: call StopReceiving there and leave the waiting
// and the destruction to the controlling thread (a debug build asserts).
class ContestClient {
  public:
    static constexpr const char* kNoError = "No error";
    static constexpr const char* kAlreadyConnected = "Already connected";

    // The most bytes of source that SendSolution takes: their Base64 text and its NUL
    // must fit the largest body a parser accepts.
    static constexpr std::size_t kMaxSourceBytes =
        (static_cast<std::size_t>(MessageParser::kMaxBodyLength) - 1) / 4 * 3;

    explicit ContestClient(ClientListener* listener, ClientTimings timings = ClientTimings());
    ~ContestClient();
    ContestClient(const ContestClient&) = delete;
    ContestClient& operator=(const ContestClient&) = delete;

    // Blocking connect to host:port (low 16 bits of `port`) within the connect limit,
    // then non-blocking mode and the two channels. False with LastError set to the
    // system's text on failure ("Connection timed out" at the limit).
    bool Connect(const char* host, std::int32_t port);
    // Closes and releases the socket and the channels; does nothing when not connected.
    // Only once IsReceiving is false: until then the receive thread uses them. Called
    // while receiving it asserts in a debug build and does nothing otherwise; stop
    // first (StopReceiving, then wait for IsReceiving to turn false).
    void Disconnect();
    // The receive thread waits on the socket and, as bytes come, dispatches every
    // complete reply in the order they came; an event that blocks (a box being shown)
    // holds the replies behind it.
    void StartReceiving();
    // Returns at once; the loop ends after the event or wait under way.
    void StopReceiving();
    // On the controlling thread once IsReceiving is false: dispatches every complete
    // reply that the socket holds now, without waiting for more (none after a refused
    // reply), for at most `limit`: a peer that never stops sending does not hold it. How
    // a client that is closing takes in the answers that have already come.
    void DispatchReceived(std::chrono::milliseconds limit);
    // Any thread: a Connect or a request under way gives up within
    // Socket::kCancelCheckInterval (a name lookup is waited for), and every later one
    // fails. A request given up part-way shuts the connection down. The client is then
    // only good for stopping and Disconnect.
    void Cancel() { cancelled.store(true); }
    bool IsReceiving() const { return receiving.load(); }
    bool IsConnected() const { return connected.load(); }
    const std::string& LastError() const { return lastError; }
    // Shows every request as it goes and every reply received to `observer` (borrowed; null:
    // none), on the thread that sends or receives. Takes effect at the next Connect.
    void SetObserver(MessageObserver* observer) { this->observer = observer; }

    // Requests. Each sends one message and waits for no answer. False, with nothing
    // written, when not connected, when a parameter or header value holds a line feed
    // (it would split into foreign lines on the wire), or (SendSolution) when the source
    // is above kMaxSourceBytes. False too when the text could not be handed to the
    // connection; if part of it had left, the connection is shut down and the receive
    // thread reports it lost.
    bool Login(const std::string& codeWord);
    bool Logout();
    bool RequestTasks();
    bool RequestCompilers();
    // `progress` (may be null) follows the request as it leaves.
    bool SendSolution(const std::string& parameter, const std::string& taskId,
                      const std::string& task, const std::string& compiler,
                      const std::string& sourceText, SendProgress* progress = nullptr);
    bool RequestRating(const std::string& parameter);
    bool RequestRatingPart(const std::string& timeFrom);

  private:
    void ReceiveLoop();
    // Every complete reply buffered or waiting in the socket, while running; false when
    // a refused reply ended the stream.
    bool DispatchArrived(
        std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());
    // Until bytes come, a stop is asked for, or the pause is over.
    void WaitForBytes() const;
    bool SendRequest(const Message& rrd, SendProgress* progress = nullptr);

    // The listener this client was made for. Events never go through it but through
    // ActiveListener, which a newer client takes over.
    [[maybe_unused]] ClientListener* listener;
    ClientTimings timings;
    MessageObserver* observer = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> connected{false};
    std::atomic<bool> cancelled{false};
    std::string lastError;
    std::string protocolName;
    std::int32_t minorVersion;
    std::int32_t majorVersion;
    std::unique_ptr<ClientSocket> socket;
    ReplyTable replyTable;
    ReplyDispatcher dispatcher;
    std::unique_ptr<ClientChannel> receiveChannel;
    std::unique_ptr<ClientChannel> sendChannel;
    // True from StartReceiving until the thread has left its loop.
    std::atomic<bool> receiving{false};
    std::thread receiveThread;
    // Lets StopReceiving cut the wait short.
    WakeSignal wake;
    // A refused reply left the stream where what follows cannot be read as replies.
    // The receive thread's, until it has ended.
    bool outOfStep = false;
};

// Sets the protocol name and version 1.0 on a request.
void StampRequest(Message& request);

// The body of a "TASK" request: the Base64 text of every byte of `sourceText`, then one
// NUL byte; 4 * ceil(n / 3) + 1 bytes.
std::string EncodeSourceBody(const std::string& sourceText);

}  // namespace kelvara
