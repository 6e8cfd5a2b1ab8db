#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "net/ServerSocket.h"
#include "net/SystemError.h"
#include "support/SocketPair.h"

namespace kelvara {
namespace {

TEST(SystemErrorText, SystemTextsAndTheLengthRule) {
    EXPECT_STREQ(SystemErrorText(ECONNREFUSED), "Connection refused");
    EXPECT_STREQ(SystemErrorText(EAI_NONAME), gai_strerror(EAI_NONAME));
    EXPECT_STREQ(SystemErrorText(123456), "Unknown error 123456");
    EXPECT_STREQ(SystemErrorText(-123456), "Unknown error -123456");

    const std::string longText(300, 'x');
    const char* stored = detail::StoreErrorText(longText.c_str());
    EXPECT_EQ(std::strlen(stored), 255u);
    const std::string exact(255, 'y');
    EXPECT_EQ(std::string(detail::StoreErrorText(exact.c_str())), exact);
    EXPECT_STREQ(detail::StoreErrorText("short\n"), "short\n");
}

TEST(ClientSocket, RefusedConnectionReportsTheSystemText) {
    std::uint16_t port;
    {
        ServerSocket probe(0, "127.0.0.1");
        ASSERT_TRUE(probe.IsValid());
        port = probe.LocalPort();
    }  // nothing listens there any more
    ClientSocket socket;
    ASSERT_TRUE(socket.IsValid());
    EXPECT_FALSE(socket.Connect("127.0.0.1", port));
    EXPECT_EQ(LastSocketError(), ECONNREFUSED);
    EXPECT_STREQ(SystemErrorText(LastSocketError()), "Connection refused");
}

TEST(ClientSocket, UnresolvableNameReportsTheResolverText) {
    // Names the resolver refuses before asking any name server: tests stay off the net.
    for (const std::string& name : {std::string(), std::string(400, 'a'), std::string("a..b")}) {
        ClientSocket socket;
        EXPECT_FALSE(socket.Connect(name.c_str(), 80));
        const int code = LastSocketError();
        EXPECT_EQ(code, EAI_NONAME) << "a resolver code, not an errno value";
        EXPECT_STREQ(SystemErrorText(code), gai_strerror(code));
    }
}

TEST(ClientSocket, ConnectGivesUpAtItsLimitAndKeepsTheSocketsMode) {
    test::SilentListener silent;
    for (bool blocking : {true, false}) {
        ClientSocket socket;
        if (!blocking) socket.SetNonBlocking();
        EXPECT_FALSE(socket.Connect("127.0.0.1", silent.Port(), std::chrono::milliseconds(300)));
        EXPECT_EQ(LastSocketError(), ETIMEDOUT);
        EXPECT_STREQ(SystemErrorText(LastSocketError()), "Connection timed out");
        EXPECT_EQ((::fcntl(socket.Handle(), F_GETFL) & O_NONBLOCK) == 0, blocking);
    }
}

// Holds the interrupted thread long enough for its connection to complete meanwhile:
// the interrupted call then finds the socket already connected.
std::atomic<bool> g_sleepInHandler{false};
void SleepingHandler(int) {
    if (g_sleepInHandler.exchange(false)) {
        const timespec nap{1, 500 * 1000 * 1000};
        ::nanosleep(&nap, nullptr);
    }
}

TEST(ClientSocket, ASignalDuringConnectDoesNotEndIt) {
    // No SA_RESTART: the signal interrupts the system call under way.
    struct sigaction action {};
    action.sa_handler = SleepingHandler;
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved), 0);

    test::SilentListener silent;
    ClientSocket socket;
    std::atomic<bool> started{false};
    bool connected = false;
    std::thread connecting([&] {
        started = true;
        connected = socket.Connect("127.0.0.1", silent.Port(), std::chrono::seconds(20));
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first try is lost
    silent.AcceptOne();  // the next try, about a second after the first, gets in
    g_sleepInHandler = true;
    ::pthread_kill(connecting.native_handle(), SIGUSR1);
    connecting.join();
    ::sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_TRUE(connected) << SystemErrorText(LastSocketError());

    // What a retried connect can meet: the socket is connected already (EISCONN).
    EXPECT_TRUE(socket.Connect("127.0.0.1", silent.Port())) << SystemErrorText(LastSocketError());
}

TEST(ServerSocket, AcceptGivesPeerAndBusyPortIsRefused) {
    ServerSocket server(0, "127.0.0.1");
    ASSERT_TRUE(server.IsValid());
    ClientSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.LocalPort()));
    auto accepted = server.Accept();
    ASSERT_NE(accepted, nullptr);
    EXPECT_TRUE(accepted->IsValid());
    EXPECT_EQ(accepted->PeerAddress(), "127.0.0.1");
    EXPECT_EQ(client.PeerAddress(), "127.0.0.1");

    ServerSocket busy(server.LocalPort(), "127.0.0.1");
    EXPECT_FALSE(busy.IsValid());
    EXPECT_EQ(LastSocketError(), EADDRINUSE);
    ServerSocket badAddress(0, "not-an-address");
    EXPECT_FALSE(badAddress.IsValid());
}

TEST(Socket, NonBlockingReceiveThenPeerClose) {
    test::SocketPair pair;
    char buffer[16];
    EXPECT_EQ(pair.near->Receive(buffer, sizeof buffer), -1);
    EXPECT_TRUE(pair.near->WouldBlock());
    pair.Write("ab");
    EXPECT_EQ(pair.near->Receive(buffer, sizeof buffer), 2);
    pair.CloseFar();
    EXPECT_EQ(pair.near->Receive(buffer, sizeof buffer), 0);
    // Writing to a closed peer fails with an error instead of killing the process.
    EXPECT_EQ(pair.near->Send("x", 1), -1);
    EXPECT_EQ(LastSocketError(), EPIPE);
}

TEST(Socket, CloseTwiceAndSocketsDoNotLeakIntoChildren) {
    ClientSocket socket;
    ASSERT_TRUE(socket.IsValid());
    const int fd = socket.Handle();
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(socket.Close());
    EXPECT_FALSE(socket.IsValid());
    EXPECT_EQ(socket.Handle(), -1);
    EXPECT_TRUE(socket.Close());
}

TEST(Socket, SendAllCompletesTextsLargerThanTheSocketBuffer) {
    // One piece, and a head with a body, each far larger than what one send takes, so
    // that writes end inside a piece and the sender waits for room.
    std::string body(6 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 4096);
    const std::string head = "HEAD ARENIKA/1.0\n\n";
    for (bool twoPieces : {false, true}) {
        SCOPED_TRACE(twoPieces ? "head and body" : "one piece");
        test::TcpPair pair;
        const std::string expected = twoPieces ? head + body : body;
        std::string received;
        std::thread reader([&] {
            char buffer[65536];
            while (received.size() < expected.size()) {
                const int n = pair.far->Receive(buffer, sizeof buffer);
                if (n <= 0) break;
                received.append(buffer, static_cast<std::size_t>(n));
            }
        });
        const bool sent = twoPieces
                              ? pair.near->SendAll(head, body)
                              : pair.near->SendAll(body.data(), static_cast<int>(body.size()));
        reader.join();
        EXPECT_TRUE(sent);
        EXPECT_TRUE(received == expected) << "the bytes arrive whole and in order";
    }
}

TEST(Socket, ASendGivenUpPartWayShutsTheConnectionDown) {
    test::TcpPair pair;
    pair.near->SetSendStallLimit(std::chrono::milliseconds(100));
    pair.near->SetSendFloorRate(std::int64_t{1} << 40);
    // Far more than the socket buffers hold, to a peer that does not read.
    const std::string text(16 * 1024 * 1024, 'a');
    EXPECT_FALSE(pair.near->SendAll(text.data(), static_cast<int>(text.size())));
    EXPECT_EQ(LastSocketError(), ETIMEDOUT);
    const std::string next = "LOGOUT ARENIKA/1.0\n\n";
    EXPECT_FALSE(pair.near->SendAll(next.data(), static_cast<int>(next.size())));

    // The peer gets a part of the first text, then the end: never the next one. (Without
    // the end the read would wait for ever; it gives up after a while instead.)
    bool ended = false;
    const std::string received = test::ReadToEnd(*pair.far, ended);
    EXPECT_TRUE(ended) << "an orderly end of the stream";
    EXPECT_GT(received.size(), 0u);
    EXPECT_LT(received.size(), text.size());
    EXPECT_EQ(received.find_first_not_of('a'), std::string::npos);
    // The receiving side of the sender sees the end too.
    char byte;
    EXPECT_EQ(pair.near->Receive(&byte, 1), 0);
}

// A peer that reads a little now and then used to restart the stall limit with every
// piece it took, so the send could last for ever. Now it ends at its time limit while
// the peer is still reading.
TEST(Socket, ASlowReaderCannotHoldASendPastItsTimeLimit) {
    test::TcpPair pair;
    pair.near->SetSendStallLimit(std::chrono::milliseconds(300));
    pair.near->SetSendFloorRate(std::int64_t{1} << 40);
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        char piece[65536];
        const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < stop) {
            if (pair.far->Receive(piece, sizeof piece) <= 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        trickling.store(false);
    });
    const std::string text(64 * 1024 * 1024, 't');
    const bool sent = pair.near->SendAll(text.data(), static_cast<int>(text.size()));
    const int error = LastSocketError();
    const bool stillTrickling = trickling.load();
    trickle.join();
    EXPECT_FALSE(sent);
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_TRUE(stillTrickling) << "the send waited until the reader stopped";
}

TEST(Socket, TheTimeLimitGrowsWithTheTextAtTheFloorRate) {
    Socket socket;
    socket.SetSendStallLimit(std::chrono::milliseconds(30000));
    EXPECT_EQ(socket.SendTimeLimit(0), std::chrono::milliseconds(30000));
    // 8 MB at 16 KB/s: 512 s more.
    EXPECT_EQ(socket.SendTimeLimit(8 * 1024 * 1024), std::chrono::milliseconds(542000));
    socket.SetSendFloorRate(1024);
    EXPECT_EQ(socket.SendTimeLimit(512), std::chrono::milliseconds(30500));
}

// Cancelled from another thread, a send stops part-way; the peer has exactly what the
// progress counted, then the end of the stream.
TEST(Socket, ACancelledSendReportsItsProgressAndEndsTheConnection) {
    test::TcpPair pair;
    std::atomic<bool> cancel{false};
    pair.near->SetCancelFlag(&cancel);
    SendProgress progress;
    const std::string text(32 * 1024 * 1024, 'c');
    bool sent = true;
    int error = 0;
    std::thread sender([&] {
        sent = pair.near->SendAll(text, std::string_view(), &progress);
        error = LastSocketError();
    });
    while (progress.sent.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(progress.total.load(), static_cast<std::int64_t>(text.size()));
    cancel.store(true);
    sender.join();
    EXPECT_FALSE(sent);
    EXPECT_EQ(error, ECANCELED);
    EXPECT_LT(progress.sent.load(), progress.total.load());

    bool ended = false;
    const std::string received = test::ReadToEnd(*pair.far, ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(static_cast<std::int64_t>(received.size()), progress.sent.load());
}

TEST(ClientSocket, ACancelledConnectGivesUpBeforeItsLimit) {
    test::SilentListener silent;
    ClientSocket socket;
    std::atomic<bool> cancel{false};
    socket.SetCancelFlag(&cancel);
    bool connected = true;
    int error = 0;
    std::atomic<bool> returned{false};
    std::thread connecting([&] {
        connected = socket.Connect("127.0.0.1", silent.Port(), std::chrono::minutes(10));
        error = LastSocketError();
        returned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load()) << "the attempt is under way";
    cancel.store(true);
    connecting.join();
    EXPECT_FALSE(connected);
    EXPECT_EQ(error, ECANCELED);
}

}  // namespace
}  // namespace kelvara
