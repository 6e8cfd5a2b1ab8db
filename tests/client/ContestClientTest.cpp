/*
 * Drives ContestClient over loopback sockets and checks both ends: the requests a server receives
 * and the events a listener records. Replies are read on the client's receive thread and become
 * events, which RecordingListener keeps as texts, so a test waits for a number of events and then
 * compares the list. Outside the tests of misuse, a client that receives is disconnected only
 * after its loop has ended, by StopReceiving or by itself, which WaitUntilStopped confirms. Each
 * listener is declared before its client and so outlives it.
 */
#include <gtest/gtest.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/ContestClient.h"
#include "net/ServerSocket.h"
#include "protocol/Base64.h"
#include "support/CoutCapture.h"
#include "support/RecordingListener.h"
#include "support/ScriptedServer.h"
#include "support/SocketPair.h"

namespace kelvara {
namespace {

using namespace std::chrono_literals;
using test::MakeReply;
using test::MakeReplyWithBody;

// Generous bounds for waits.
constexpr auto kWait = 10 * PollInterval;

// A floor rate that leaves a send's time limit its fixed part alone.
constexpr std::int64_t kAnyRate = std::int64_t{1} << 40;

// A short pause, so that passes of the receive loop do not take whole seconds.
ClientTimings Fast(std::chrono::milliseconds pause = 20ms) {
    ClientTimings timings;
    timings.pause = pause;
    return timings;
}

// Polls IsReceiving every 10 ms and gives up once `limit` has passed, so false means that the loop
// was still running then. The steady clock keeps a change of the system's time from stretching or
// cutting the limit.
bool WaitUntilStopped(const ContestClient& client, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (client.IsReceiving()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Asks for the lists when the contest starts, as the main window does.
class ContestantListener : public test::RecordingListener {
  public:
    // Set after construction, because the client's constructor already needs the listener. It must
    // be set before the contest can start, since OnContestStarted uses it unchecked.
    ContestClient* client = nullptr;
    void OnContestStarted() override {
        RecordingListener::OnContestStarted();
        // Both requests are sent from inside an event, thus on the receive thread, so sending must
        // not wait for that thread to read anything.
        client->RequestCompilers();
        client->RequestTasks();
    }
};

// Each way to fail gets a client of its own, so that LastError cannot be left over from the case
// before.
TEST(ContestClient, FreshObjectAndConnectFailures) {
    ClientListener listener;
    ContestClient fresh(&listener);
    EXPECT_FALSE(fresh.IsConnected());
    EXPECT_FALSE(fresh.IsReceiving());
    EXPECT_EQ(fresh.LastError(), "No error");
    fresh.Disconnect();  // nothing to do
    EXPECT_FALSE(fresh.IsConnected());

    std::uint16_t closedPort;
    {
        // Port 0 lets the system pick a free port. Once the scope ends nothing listens there any
        // more, so the connect below is refused at once instead of running into a time limit.
        ServerSocket probe(0, "127.0.0.1");
        closedPort = probe.LocalPort();
    }
    ContestClient refused(&listener);
    EXPECT_FALSE(refused.Connect("127.0.0.1", closedPort));
    EXPECT_FALSE(refused.IsConnected());
    EXPECT_EQ(refused.LastError(), "Connection refused");
    refused.Disconnect();

    // A name the resolver refuses without asking a name server.
    ContestClient unresolved(&listener);
    EXPECT_FALSE(unresolved.Connect(std::string(400, 'a').c_str(), 4000));
    // Compared with the C library's own text, because its wording differs between systems.
    EXPECT_EQ(unresolved.LastError(), gai_strerror(EAI_NONAME));

    test::SilentListener silent;
    ClientTimings impatient;
    // Short, so that the case costs a fifth of a second; the listener leaves the connect pending,
    // and only this limit ends it.
    impatient.connectLimit = 200ms;
    ContestClient unanswered(&listener, impatient);
    EXPECT_FALSE(unanswered.Connect("127.0.0.1", silent.Port()));
    EXPECT_EQ(unanswered.LastError(), "Connection timed out");
    EXPECT_FALSE(unanswered.IsConnected());
}

TEST(ContestClient, PortAbove65535UsesItsLow16Bits) {
    test::ScriptedServer server;
    ClientListener listener;
    ContestClient client(&listener);
    // Adding 0x10000 leaves the low 16 bits as they were: port 40000 becomes 105536, whose low 16
    // bits are 40000 again. The server seeing a connection proves that the right port was reached.
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port() + 0x10000));
    EXPECT_TRUE(server.WaitForConnection(kWait));
    client.Disconnect();
}

TEST(ContestClient, DisconnectEndsTheStreamAndASecondOneClosesNothing) {
    ServerSocket server(0, "127.0.0.1");
    ClientListener listener;
    ContestClient client(&listener);
    ASSERT_TRUE(client.Connect("127.0.0.1", server.LocalPort()));
    auto peer = server.Accept();
    ASSERT_NE(peer, nullptr);
    client.Disconnect();
    char byte;
    EXPECT_EQ(peer->Receive(&byte, 1), 0) << "the peer sees the end of the stream";
    // The freed descriptor number is soon someone else's: a second Disconnect must not
    // close it.
    int fds[2];
    // The system hands out the lowest free descriptor numbers, so the pipe likely gets the one the
    // client has just given up. If the second Disconnect closed that number again, the write or
    // the read below would fail.
    ASSERT_EQ(::pipe(fds), 0);
    client.Disconnect();
    EXPECT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_EQ(::read(fds[0], &byte, 1), 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(ContestClient, ConnectTwiceIsRefusedAndDisconnectTwiceIsHarmless) {
    test::ScriptedServer server;
    ClientListener listener;
    ContestClient client(&listener);
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    EXPECT_TRUE(client.IsConnected());
    EXPECT_FALSE(client.IsReceiving());
    // The refusal must leave the first connection alone, which is why IsConnected is asked again
    // after the error text.
    EXPECT_FALSE(client.Connect("127.0.0.1", server.Port()));
    EXPECT_EQ(client.LastError(), "Already connected");
    EXPECT_TRUE(client.IsConnected());
    client.Disconnect();
    client.Disconnect();
    EXPECT_FALSE(client.IsConnected());
}

// Follows one contest from login to finish. The counts given to WaitFor are running totals: four
// events after the login, a fifth for the queued solution, and seven with the verdict and the end.
TEST(ContestClient, WholeRoadOfAContest) {
    test::CoutCapture quiet;
    test::ScriptedServer server;
    // One LOGIN is answered with two replies, so the contest starts without a further request, and
    // that start makes the listener ask for both lists.
    server.OnRequest("LOGIN", {MakeReply("200"), MakeReply("209", "Started")});
    server.OnRequest("GET-COMPILERS", {MakeReplyWithBody("212", "gcc\tGNU C++\n")});
    server.OnRequest("GET-TASKS", {MakeReplyWithBody("211", "1\tSum\n2\tProduct\n")});
    Message queued = MakeReply("101", "Queued");
    queued.headers["Task-Id"] = "2";
    server.OnRequest("TASK", {queued});

    ContestantListener listener;
    ContestClient client(&listener, Fast());
    listener.client = &client;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    client.StartReceiving();
    ASSERT_TRUE(client.Login("code word"));
    ASSERT_TRUE(listener.WaitFor(4, kWait));

    // The line end and the two last bytes, which no valid UTF-8 text contains, show that a source
    // travels as bytes and is neither converted nor trimmed.
    const std::string source = "int main() { return 0; }\r\n\xC0\xFF";
    ASSERT_TRUE(client.SendSolution("", "2", "2", "gcc", source));
    ASSERT_TRUE(listener.WaitFor(5, kWait));
    Message verdict = MakeReply("202", "Checked");
    verdict.headers = {{"Task-Id", "2"}, {"Result", "6"}, {"Message", "WA"}, {"Test-Number", "3"}};
    server.Push(verdict);
    server.Push(MakeReply("214", "Finished"));
    ASSERT_TRUE(listener.WaitFor(7, kWait));

    // The whole list is compared, so a missing, doubled or misplaced event fails. The verdict's
    // text shows the four headers in the order task, result, message, test number.
    EXPECT_EQ(
        listener.Texts(),
        (std::vector<std::string>{"OnAccepted", "OnContestStarted", "OnCompilerList([gcc=GNU C++])",
                                  "OnTaskList([1=Sum][2=Product])", "OnSolutionQueued(2)",
                                  "OnTestResult(2|6|WA|3)", "OnContestFinished"}));
    for (const auto& event : listener.Events()) {
        EXPECT_NE(event.thread, std::this_thread::get_id()) << "events come on the receive thread";
    }

    const std::vector<Message> requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].command, "LOGIN");
    EXPECT_EQ(GetHeader(requests[0], "Password"), "code word");
    EXPECT_EQ(requests[1].command, "GET-COMPILERS");
    EXPECT_EQ(requests[2].command, "GET-TASKS");
    EXPECT_EQ(requests[3].command, "TASK");
    // Base64 turns four characters into at most three bytes, so a buffer as long as the encoded
    // body is large enough. The resize then cuts it to the length that the decoder returns.
    std::string decoded(requests[3].body.size(), '\0');
    decoded.resize(
        static_cast<std::size_t>(Base64Decode(decoded.data(), requests[3].body.c_str())));
    EXPECT_EQ(decoded, source);

    client.StopReceiving();
    EXPECT_TRUE(WaitUntilStopped(client, kWait));
    client.Disconnect();
}

// The receive thread waits on the socket, not on a clock: with a wait far longer than
// the test's limit, replies that came together, and one that comes later, are all
// handled at once, in order. (Taking one reply per wait, the test would need minutes.)
TEST(ContestClient, RepliesAreHandledAsTheyComeNotOnePerWait) {
    test::ScriptedServer server;
    test::RecordingListener listener;
    constexpr auto kLongWait = 600s;
    ContestClient client(&listener, Fast(kLongWait));
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(server.WaitForConnection(kWait));
    std::string three;
    for (const char* code : {"100", "200", "409"})
        three += "ARENIKA/1.0 " + std::string(code) + " x\n\n";
    // Sent before the loop starts, so that all three replies are already under way together when
    // it first reads.
    ASSERT_TRUE(server.PushRaw(three));
    client.StartReceiving();
    ASSERT_TRUE(listener.WaitFor(3, kWait));
    // By now the three are handled and nothing is left to read, so this one has to wake a loop
    // that waits.
    ASSERT_TRUE(server.PushRaw("ARENIKA/1.0 209 x\n\n"));
    ASSERT_TRUE(listener.WaitFor(4, kWait));
    EXPECT_EQ(listener.Texts(),
              (std::vector<std::string>{"OnWaitForStart", "OnAccepted", "OnContestNotStarted",
                                        "OnContestStarted"}));
    client.StopReceiving();
    EXPECT_TRUE(WaitUntilStopped(client, kWait)) << "stopping cuts the wait short";
}

TEST(ContestClient, StopReceivingEndsTheLoopAndTheObjectCanGo) {
    test::ScriptedServer server;
    test::RecordingListener listener;
    constexpr auto kPause = 2s;
    auto client = std::make_unique<ContestClient>(&listener, Fast(kPause));
    ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
    client->StartReceiving();
    EXPECT_TRUE(client->IsReceiving());
    std::this_thread::sleep_for(50ms);  // into the pause
    client->StopReceiving();
    // Some 50 ms of the 2 s pause are over, so a loop that slept it out would run for about 1.95 s
    // more. The limit of 1 s therefore fails unless the stop wakes it.
    EXPECT_TRUE(WaitUntilStopped(*client, kPause / 2)) << "stopping cuts the pause short";
    client->Disconnect();
    client.reset();
    EXPECT_TRUE(listener.Texts().empty()) << "stopping is not a lost connection";
}

TEST(ContestClient, LostConnectionIsReportedOnceAndEndsTheThread) {
    test::ScriptedServer server;
    test::RecordingListener listener;
    constexpr auto kPause = 500ms;
    ContestClient client(&listener, Fast(kPause));
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(server.WaitForConnection(kWait));
    client.StartReceiving();
    std::this_thread::sleep_for(100ms);  // the first pass is over; the loop pauses
    // A reply and the close in one read: the reply is dropped with the connection.
    server.Push(MakeReply("200"));
    server.DropConnection();
    ASSERT_TRUE(listener.WaitFor(1, kWait));
    EXPECT_TRUE(WaitUntilStopped(client, kWait)) << "the thread ends by itself";
    // The thread has ended, and this further 700 ms gives a second report, if there were one, time
    // to arrive before the events are counted.
    std::this_thread::sleep_for(kPause + 200ms);
    const auto events = listener.Events();
    ASSERT_EQ(listener.Texts(), std::vector<std::string>{"OnConnectionLost"});
    EXPECT_NE(events[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(client.IsConnected()) << "only Disconnect clears it";
    client.Disconnect();
}

// The connection is gone before the loop starts, so the thread may end even before StartReceiving
// returns. The flag must still finish as false; if the starting side set it last, IsReceiving
// would stay true for good.
TEST(ContestClient, AThreadThatEndsAtOnceStillClearsIsReceiving) {
    test::ScriptedServer server;
    test::RecordingListener listener;
    ContestClient client(&listener, Fast());
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(server.WaitForConnection(kWait));
    server.DropConnection();
    // Gives the close time to reach the client's socket, so that the very first pass finds it.
    std::this_thread::sleep_for(50ms);
    client.StartReceiving();
    EXPECT_TRUE(WaitUntilStopped(client, kWait));
    EXPECT_EQ(listener.Texts(), std::vector<std::string>{"OnConnectionLost"});
}

// The listener in use is one for the whole process, and building a client replaces it, even a
// client that never connects. Replies read by the older client's thread therefore go to the second
// listener.
TEST(ContestClient, ANewerClientTakesOverTheEvents) {
    test::ScriptedServer server;
    test::RecordingListener first, second;
    ContestClient older(&first, Fast());
    ASSERT_TRUE(older.Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(server.WaitForConnection(kWait));
    older.StartReceiving();
    ContestClient newer(&second);
    EXPECT_EQ(ActiveListener.load(), &second);
    server.Push(MakeReply("209"));
    ASSERT_TRUE(second.WaitFor(1, kWait));
    EXPECT_EQ(second.Texts(), std::vector<std::string>{"OnContestStarted"});
    EXPECT_TRUE(first.Texts().empty());
    older.StopReceiving();
    EXPECT_TRUE(WaitUntilStopped(older, kWait));
}

TEST(ContestClient, ARequestGivenUpPartWayEndsTheConnectionOnce) {
    ServerSocket server(0, "127.0.0.1");
    test::RecordingListener listener;
    ClientTimings timings = Fast();
    timings.sendStallLimit = 100ms;
    // Against this rate the size hardly counts: 8 MiB over 2^40 is 1/131072, so a large text adds
    // next to nothing to the time allowed.
    timings.sendFloorRate = kAnyRate;
    ContestClient client(&listener, timings);
    ASSERT_TRUE(client.Connect("127.0.0.1", server.LocalPort()));
    auto peer = server.Accept();  // never reads while the request is under way
    ASSERT_NE(peer, nullptr);
    client.StartReceiving();
    // 8 MiB is meant to be more than the socket buffers on both sides take while the peer does not
    // read, so the send stalls after part of the text has gone out.
    EXPECT_FALSE(client.SendSolution("", "1", "1", "g", std::string(8 * 1024 * 1024, 's')));
    // Refused as well: after half a request the peer would take any further bytes as the rest of
    // that request's body.
    EXPECT_FALSE(client.Logout());
    ASSERT_TRUE(listener.WaitFor(1, kWait));
    EXPECT_TRUE(WaitUntilStopped(client, kWait));
    EXPECT_EQ(listener.Texts(), std::vector<std::string>{"OnConnectionLost"});

    bool ended = false;
    // Only now does the peer read. It finds the start of the TASK request and then the end of the
    // stream, which shows that the client closed its side after the failure.
    const std::string received = test::ReadToEnd(*peer, ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(received.rfind("TASK ARENIKA/1.0\n", 0), 0u);
    EXPECT_EQ(received.find("LOGOUT"), std::string::npos) << "nothing glued to the half text";
    client.Disconnect();
}

// A reply whose body is over the limit stays in the stream; read on, it would become
// junk replies. The loop reports it once and ends instead.
TEST(ContestClient, ARefusedReplyLengthEndsTheConnectionWithItsReason) {
    // Three ways for a length to be unusable: 2^24 + 1, a number too large for 64 bits, and a
    // negative one.
    for (const char* contentLength : {"16777217", "99999999999999999999", "-5"}) {
        SCOPED_TRACE(contentLength);
        test::ScriptedServer server;
        test::RecordingListener listener;
        ContestClient client(&listener, Fast());
        ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
        ASSERT_TRUE(server.WaitForConnection(kWait));
        client.StartReceiving();
        // The body holds what reads as two replies.
        server.PushRaw(std::string("ARENIKA/1.0 211 T\nContent-Length: ") + contentLength +
                       "\n\nARENIKA/1.0 100 x\n\nARENIKA/1.0 214 y\n\n");
        EXPECT_TRUE(WaitUntilStopped(client, kWait));
        const std::vector<std::string> texts = listener.Texts();
        // Exactly two events: the reply's own, then the refusal with the header's text as it was
        // sent. Had the body been read on, the 100 and 214 inside it would have added events of
        // their own.
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].rfind("OnUnhandledReply(211", 0), 0u) << texts[0];
        EXPECT_EQ(texts[1], std::string("OnReplyRefused(") + contentLength + ")");
        client.Disconnect();
    }
}

// A peer whose header lines never end (it does not speak this protocol) is given up
// once the block passes the parser's bound, instead of being read for ever in silence.
TEST(ContestClient, AHeaderBlockWithoutAnEndEndsTheConnection) {
    test::ScriptedServer server;
    test::RecordingListener listener;
    ContestClient client(&listener, Fast());
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(server.WaitForConnection(kWait));
    client.StartReceiving();
    std::string endless = "ARENIKA/1.0 200 OK\n";
    // Each line adds 109 bytes, and the loop stops only when the block is more than 4096 bytes
    // over the bound, so the bound is passed well before the empty line comes.
    while (endless.size() <= MessageParser::kMaxHeaderBlockBytes + 4096) {
        endless += "X-Line: " + std::string(100, 'v') + "\n";
    }
    server.PushRaw(endless + "\nARENIKA/1.0 214 y\n\n");
    EXPECT_TRUE(WaitUntilStopped(client, kWait));
    const std::vector<std::string> texts = listener.Texts();
    ASSERT_FALSE(texts.empty());
    // Only the last event is fixed; the test leaves open what is reported before the refusal.
    EXPECT_EQ(texts.back(), "OnHeaderBlockRefused");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "OnContestFinished"), 0)
        << "nothing is read after it";
    client.Disconnect();
}

TEST(ContestClient, CancelEndsAPendingConnect) {
    test::SilentListener silent;
    ClientListener listener;
    ClientTimings patient;
    // Ten minutes, so that within the test nothing but Cancel can end the connect.
    patient.connectLimit = std::chrono::minutes(10);
    ContestClient client(&listener, patient);
    // Atomic because it is read while the other thread still runs. The plain `connected` is read
    // only after join, which makes the thread's write visible; it starts as true so that a false
    // can only come from Connect.
    std::atomic<bool> returned{false};
    bool connected = true;
    std::thread connecting([&] {
        connected = client.Connect("127.0.0.1", silent.Port());
        returned.store(true);
    });
    // Lets the other thread get into Connect, so that Cancel meets a connect under way and not one
    // still to begin.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned.load());
    client.Cancel();
    connecting.join();
    EXPECT_FALSE(connected);
    EXPECT_EQ(client.LastError(), "Operation canceled");
}

// Two threads share one client and send 30 solutions each. Every source is a single repeated
// letter that goes with its task id, so a piece of one request inside another shows up as a wrong
// body.
TEST(ContestClient, RequestsFromTwoThreadsNeverInterleave) {
    test::ScriptedServer server;
    ClientListener listener;
    ContestClient client(&listener, Fast());
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    constexpr int kEach = 30;
    // Large enough that one text takes many sends.
    const std::string sources[2] = {std::string(300000, 'A'), std::string(300000, 'B')};
    auto send = [&](int who) {
        for (int i = 0; i < kEach; ++i) {
            EXPECT_TRUE(client.SendSolution("", std::to_string(who), "t", "c", sources[who]));
        }
    };
    std::thread other(send, 1);
    // This thread is the second sender, with task id 0, so both loops run at the same time.
    send(0);
    other.join();
    ASSERT_TRUE(server.WaitForRequests(2 * kEach, kWait));
    const std::vector<Message> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u * kEach);
    for (const Message& request : requests) {
        ASSERT_EQ(request.command, "TASK");
        const std::string who = GetHeader(request, "Task-Id");
        ASSERT_TRUE(who == "0" || who == "1") << who;
        // The order of the 60 requests is left open, as it depends on how the threads run; only
        // each request's wholeness is checked, against the encoding of the source its id names.
        EXPECT_EQ(request.body, EncodeSourceBody(sources[who == "1" ? 1 : 0]));
    }
    client.Disconnect();
}

// Misuse is loud where assertions are on; elsewhere it is refused or, for a client
// destroyed inside its own event, cannot be made safe.
class DestroyingListener : public ClientListener {
  public:
    // Owned by this listener once set: OnAccepted deletes the client on its own receive thread,
    // while the loop that raised the event is still on the stack.
    ContestClient* client = nullptr;
    void OnAccepted() override { delete client; }
};

TEST(ContestClientDeathTest, MisuseIsLoudInADebugBuild) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off in this build";
#else
    // This style runs the test program anew for each death check instead of only forking it, which
    // matters here because the code under test starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, which has to die with the given text. The login's 200
    // raises OnAccepted, which deletes the client; the sleep keeps the child alive until that has
    // happened.
    EXPECT_DEATH(
        {
            test::ScriptedServer server;
            server.OnRequest("LOGIN", {MakeReply("200")});
            DestroyingListener listener;
            listener.client = new ContestClient(&listener, Fast());
            listener.client->Connect("127.0.0.1", server.Port());
            listener.client->StartReceiving();
            listener.client->Login("x");
            std::this_thread::sleep_for(kWait);
        },
        "destroyed inside its own event");
    // Here the loop has no StopReceiving before Disconnect, and the assertion fires on the calling
    // thread, so no wait is needed.
    EXPECT_DEATH(
        {
            test::ScriptedServer server;
            ClientListener listener;
            ContestClient client(&listener, Fast());
            client.Connect("127.0.0.1", server.Port());
            client.StartReceiving();
            client.Disconnect();
        },
        "Disconnect while the receive loop runs");
#endif
}

// The counterpart for builds without assertions: Disconnect does nothing while the loop runs, and
// the same call works once the loop has ended.
TEST(ContestClient, DisconnectWhileReceivingIsRefusedWhenAssertionsAreOff) {
#ifndef NDEBUG
    GTEST_SKIP() << "a debug build asserts instead";
#else
    test::ScriptedServer server;
    test::RecordingListener listener;
    ContestClient client(&listener, Fast());
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(server.WaitForConnection(kWait));
    client.StartReceiving();
    client.Disconnect();
    EXPECT_TRUE(client.IsConnected());
    // IsConnected alone could be a stale flag; a reply that still arrives shows that the socket
    // itself was left open.
    server.Push(MakeReply("209"));
    ASSERT_TRUE(listener.WaitFor(1, kWait)) << "the loop still reads";
    client.StopReceiving();
    EXPECT_TRUE(WaitUntilStopped(client, kWait));
    client.Disconnect();
    EXPECT_FALSE(client.IsConnected());
#endif
}

}  // namespace
}  // namespace kelvara
