/*
 * Runs one connection to the contest server over a single socket shared by two channels. Requests
 * are built from a command, stamped with protocol name and version, and pass through SendRequest,
 * which refuses text that would break the line format. Replies are drained by DispatchArrived,
 * either on the receive thread's loop or, once that loop has ended, on the caller's thread through
 * DispatchReceived. The atomic flags running, receiving and connected tie the threads together:
 * stop, wait for receiving to turn false, then disconnect.
 */
#include "client/ContestClient.h"

#include <poll.h>

#include <algorithm>
#include <cassert>

#include "client/ReplyHandlers.h"
#include "net/SystemError.h"
#include "protocol/Base64.h"
#include "protocol/HeaderNames.h"
#include "protocol/RequestNames.h"

namespace kelvara {
namespace {

// A line feed inside a parameter or header value would end the line early and make
// the rest of it a line of its own on the wire.
bool StaysOnItsLine(const std::string& text) {
    return text.find('\n') == std::string::npos;
}

// Checks the values that come from callers. The command is a constant of this program, and the
// body may hold any byte because it is measured by Content-Length and not by line ends.
bool StaysOnItsLines(const Message& request) {
    if (!StaysOnItsLine(request.parameter)) return false;
    for (const auto& header : request.headers) {
        if (!StaysOnItsLine(header.second)) return false;
    }
    return true;
}

Message NewRequest(const char* command, const std::string& parameter = std::string()) {
    Message rrd;
    rrd.command = command;
    rrd.parameter = parameter;
    return rrd;
}

}  // namespace

void StampRequest(Message& request) {
    StampProtocol(request);
}

std::string EncodeSourceBody(const std::string& sourceText) {
    const std::size_t n = sourceText.size();
    // Every started group of 3 bytes becomes 4 characters, and one byte more holds the NUL. A
    // source of 4 bytes gives 4 * ((4 + 2) / 3) + 1 = 9; an empty one gives 1, the NUL alone.
    std::string body(4 * ((n + 2) / 3) + 1, '\0');
    Base64Encode(body.data(), sourceText.data(), static_cast<std::int32_t>(n));
    return body;
}

ContestClient::ContestClient(ClientListener* listener, ClientTimings timings)
    : listener(listener),
      timings(timings),
      lastError(kNoError),
      protocolName(kProtocolName),
      minorVersion(kProtocolMinor),
      majorVersion(kProtocolMajor),
      dispatcher(replyTable, DefaultReplyHandler, protocolName, majorVersion, minorVersion) {
    FillReplyTable(replyTable);
    // The client made last gets the events, whichever client's thread raises them.
    ActiveListener.store(listener);
}

ContestClient::~ContestClient() {
    StopReceiving();
    if (receiveThread.joinable()) {
        const bool insideOwnEvent = receiveThread.get_id() == std::this_thread::get_id();
        assert(!insideOwnEvent &&
               "a ContestClient destroyed inside its own event; StopReceiving there and "
               "destroy it on the controlling thread");
        if (insideOwnEvent) {
            receiveThread.detach();  // never join oneself; the loop touches freed memory
        } else {
            receiveThread.join();
        }
    }
}

bool ContestClient::Connect(const char* host, std::int32_t port) {
    // The flag is cleared by Disconnect alone, so even a connection the peer has dropped must go
    // through Disconnect before Connect works again.
    if (connected.load()) {
        lastError = kAlreadyConnected;
        return false;
    }
    socket = std::make_unique<ClientSocket>();
    if (!socket->IsValid()) {
        lastError = SystemErrorText(LastSocketError());
        return false;
    }
    socket->SetSendStallLimit(timings.sendStallLimit);
    socket->SetSendFloorRate(timings.sendFloorRate);
    socket->SetCancelFlag(&cancelled);
    // Only the low 16 bits count: 65616 connects to port 80. A failure here leaves both channels
    // unset, so StartReceiving and the requests do nothing until a later Connect succeeds.
    if (!socket->Connect(host, static_cast<std::uint16_t>(port & 0xFFFF), timings.connectLimit)) {
        lastError = SystemErrorText(LastSocketError());
        return false;
    }
    // From here on a read with nothing to give returns at once. DispatchArrived relies on it: it
    // reads until no complete reply is left, and the waiting is done in WaitForBytes.
    socket->SetNonBlocking();
    receiveChannel = std::make_unique<ClientChannel>(*socket, dispatcher);
    sendChannel = std::make_unique<ClientChannel>(*socket, dispatcher);
    outOfStep = false;
    receiveChannel->SetObserver(observer);
    sendChannel->SetObserver(observer);
    connected.store(true);
    return true;
}

void ContestClient::Disconnect() {
    assert(!receiving.load() &&
           "Disconnect while the receive loop runs; StopReceiving and wait for "
           "IsReceiving() to turn false first");
    if (receiving.load()) return;  // the loop still reads through the channels
    if (!connected.load()) return;
    if (socket) socket->Close();
    connected.store(false);
    // The channels refer to the socket; they go first.
    sendChannel.reset();
    receiveChannel.reset();
    socket.reset();
}

void ContestClient::StartReceiving() {
    if (receiving.load() || !receiveChannel) return;
    // An earlier thread that has left its loop still has to be joined.
    if (receiveThread.joinable()) receiveThread.join();
    // Set here and not by the new thread, which could otherwise undo a StopReceiving called right
    // after this method. The wake signal is cleared too, or an earlier stop would cut the first
    // wait short.
    running.store(true);
    wake.Clear();
    // Set before the thread exists, so that a thread ending at once cannot be
    // overtaken by this store and leave IsReceiving true for ever.
    receiving.store(true);
    receiveThread = std::thread(&ContestClient::ReceiveLoop, this);
}

void ContestClient::StopReceiving() {
    running.store(false);
    wake.Raise();
}

bool ContestClient::DispatchArrived(std::chrono::steady_clock::time_point until) {
    // Both conditions are looked at between replies, so an event that calls StopReceiving leaves
    // the replies behind it unread, and one long event can overrun `until`. Running out of time,
    // being stopped and having no complete reply all return true; false means a refused reply.
    while (running.load() && std::chrono::steady_clock::now() < until &&
           receiveChannel->Receive(MessageTag(0, 0))) {
        if (!receiveChannel->RefusedBodyLength().empty()) {
            // The refused body is still in the stream, where it would be read as replies.
            const std::string length = receiveChannel->RefusedBodyLength();
            outOfStep = true;
            RaiseEvent([&](ClientListener& l) { l.OnReplyRefused(length); });
            return false;
        }
        if (receiveChannel->RefusedHeaderBlock()) {
            outOfStep = true;
            RaiseEvent([](ClientListener& l) { l.OnHeaderBlockRefused(); });
            return false;
        }
    }
    return true;
}

void ContestClient::WaitForBytes() const {
    // Without a wake signal a stop is seen at the next look, so the looks come often.
    const std::chrono::milliseconds wait =
        wake.IsValid() ? timings.pause : std::min(timings.pause, Socket::kCancelCheckInterval);
    // The result of poll is not needed: bytes, a raised wake signal, a timeout or an interrupted
    // call all lead back to the loop, which looks at the flag and the socket afresh.
    pollfd watched[2] = {{socket->Handle(), POLLIN, 0}, {wake.Handle(), POLLIN, 0}};
    ::poll(watched, wake.IsValid() ? 2 : 1, static_cast<int>(wait.count()));
}

void ContestClient::ReceiveLoop() {
    while (running.load()) {
        if (!DispatchArrived()) break;
        if (!running.load()) break;
        // Looked at only after the replies are drained, so what the server sent before closing is
        // still dispatched ahead of OnConnectionLost. The check of running above keeps a requested
        // stop from being reported as a loss.
        if (!receiveChannel->IsAlive()) {
            RaiseEvent([](ClientListener& l) { l.OnConnectionLost(); });
            break;
        }
        WaitForBytes();
    }
    running.store(false);
    // The last touch of the object by this thread.
    receiving.store(false);
}

void ContestClient::DispatchReceived(std::chrono::milliseconds limit) {
    if (receiving.load() || !receiveChannel || outOfStep) return;
    // DispatchArrived works only while running is set, and the receive loop cleared it on leaving.
    // Setting it also lets an event end this pass early through StopReceiving.
    running.store(true);
    DispatchArrived(std::chrono::steady_clock::now() + limit);
    running.store(false);
}

bool ContestClient::SendRequest(const Message& rrd, SendProgress* progress) {
    if (!sendChannel || !connected.load() || !StaysOnItsLines(rrd)) return false;
    return sendChannel->Send(rrd, progress);
}

bool ContestClient::Login(const std::string& codeWord) {
    Message rrd = NewRequest(request::kLogin, "team");
    rrd.headers[header::kPassword] = codeWord;
    StampRequest(rrd);
    return SendRequest(rrd);
}

bool ContestClient::Logout() {
    Message rrd = NewRequest(request::kLogout);
    StampRequest(rrd);
    return SendRequest(rrd);
}

bool ContestClient::RequestTasks() {
    Message rrd = NewRequest(request::kGetTasks);
    StampRequest(rrd);
    return SendRequest(rrd);
}

bool ContestClient::RequestCompilers() {
    Message rrd = NewRequest(request::kGetCompilers);
    StampRequest(rrd);
    return SendRequest(rrd);
}

bool ContestClient::SendSolution(const std::string& parameter, const std::string& taskId,
                                 const std::string& task, const std::string& compiler,
                                 const std::string& sourceText, SendProgress* progress) {
    // Checked before encoding, which takes the length as a 32-bit number.
    if (sourceText.size() > kMaxSourceBytes) return false;
    Message rrd = NewRequest(request::kTask, parameter);
    rrd.headers[header::kTaskId] = taskId;
    rrd.headers[header::kTask] = task;
    rrd.headers[header::kCompiler] = compiler;
    std::string body = EncodeSourceBody(sourceText);
    // Counts the closing NUL as well: a source of 4 bytes announces 9. The size is read before the
    // body is moved into the request.
    rrd.headers[header::kContentLength] = std::to_string(body.size());
    rrd.body = std::move(body);
    StampRequest(rrd);
    return SendRequest(rrd, progress);
}

bool ContestClient::RequestRating(const std::string& parameter) {
    Message rrd = NewRequest(request::kRating, parameter);
    StampRequest(rrd);
    return SendRequest(rrd);
}

bool ContestClient::RequestRatingPart(const std::string& timeFrom) {
    Message rrd = NewRequest(request::kRatingPart);
    rrd.headers[header::kFrom] = timeFrom;
    StampRequest(rrd);
    return SendRequest(rrd);
}

}  // namespace kelvara
