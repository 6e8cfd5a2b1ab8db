/*
 * Checks what a ContestClient writes to its socket for each request, and which requests it
 * refuses. WireHarness connects a real client to a local server socket, and the tests call the
 * client's methods, then read the raw bytes at the server's end. Since nothing marks the end of
 * what was sent, reading stops after a short silence. Refusals are checked twice where it matters:
 * the call returns false and no bytes arrive.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <functional>
#include <string>
#include <thread>

#include "client/ContestClient.h"
#include "net/ServerSocket.h"
#include "support/SocketPair.h"

namespace kelvara {
namespace {

// A connected ContestClient (not receiving) and the server end of its connection, so
// that a test sees the exact bytes of every request.
struct WireHarness {
    // Port 0 lets the system choose a free port, which LocalPort then reports. Connect can finish
    // before Accept is called because the system queues the connection for the listening socket,
    // so one thread is enough.
    WireHarness() : server(0, "127.0.0.1"), client(&listener) {
        EXPECT_TRUE(client.Connect("127.0.0.1", server.LocalPort()));
        peer = server.Accept();
    }
    // Returns all bytes that arrive until the line goes quiet or closes, or an empty string if
    // nothing comes within the first wait. Tests that expect silence pay that whole wait.
    std::string Read(int waitMilliseconds = 500) {
        std::string got;
        char buffer[65536];
        pollfd p{peer->Handle(), POLLIN, 0};
        while (::poll(&p, 1, waitMilliseconds) > 0) {
            const int n = peer->Receive(buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
            // Once data flows, a gap of 50 ms counts as the end, so a long first wait does not
            // slow down a successful read.
            waitMilliseconds = 50;
        }
        return got;
    }
    // The listener is declared before the client because the client's constructor receives its
    // address.
    ClientListener listener;
    ServerSocket server;
    ContestClient client;
    std::unique_ptr<ClientSocket> peer;
};

struct RequestCase {
    const char* name;
    std::function<bool(ContestClient&)> send;
    // Held as a std::string because solution bodies end in a zero byte, which a plain C string
    // comparison would cut off.
    std::string wire;
};

// The solution rows give their literal lengths explicitly to keep the final zero byte. For "abcd"
// the body is the 8 characters "YWJjZA==" plus that byte, so Content-Length is 9 and the whole
// request is 78 bytes. The row with a parameter uses different ids to show that SendSolution's
// second argument becomes Task-Id and its third Task.
TEST(Requests, ExactBytesOnTheWire) {
    const std::string source300(300, 's');
    const RequestCase cases[] = {
        {"login", [](ContestClient& c) { return c.Login("s3cret"); },
         "LOGIN team ARENIKA/1.0\nPassword: s3cret\n\n"},
        {"login, empty code word", [](ContestClient& c) { return c.Login(""); },
         "LOGIN team ARENIKA/1.0\nPassword: \n\n"},
        {"logout", [](ContestClient& c) { return c.Logout(); }, "LOGOUT ARENIKA/1.0\n\n"},
        {"tasks", [](ContestClient& c) { return c.RequestTasks(); }, "GET-TASKS ARENIKA/1.0\n\n"},
        {"compilers", [](ContestClient& c) { return c.RequestCompilers(); },
         "GET-COMPILERS ARENIKA/1.0\n\n"},
        {"rating", [](ContestClient& c) { return c.RequestRating("all"); },
         "RATING all ARENIKA/1.0\n\n"},
        {"rating part, empty time", [](ContestClient& c) { return c.RequestRatingPart(""); },
         "RATING-PART ARENIKA/1.0\nFrom: \n\n"},
        {"solution", [](ContestClient& c) { return c.SendSolution("", "7", "7", "gcc", "abcd"); },
         std::string("TASK ARENIKA/1.0\nCompiler: gcc\nContent-Length: 9\nTask: 7\nTask-Id: "
                     "7\n\nYWJjZA==\0",
                     78)},
        {"solution with parameter, empty source",
         [](ContestClient& c) { return c.SendSolution("p", "1", "2", "c", ""); },
         std::string("TASK p ARENIKA/1.0\nCompiler: c\nContent-Length: 1\nTask: 2\nTask-Id: "
                     "1\n\n\0",
                     70)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WireHarness h;
        EXPECT_TRUE(c.send(h.client));
        EXPECT_EQ(h.Read(), c.wire);
    }
}

// A body is padded Base64 without line breaks, then one zero byte: n source bytes give 4 * ceil(n
// / 3) + 1. So 300 bytes give 401, and an empty source still gives 1.
TEST(Requests, SourceBodiesAndTheirLength) {
    struct Case {
        std::string source;
        std::string body;
    };
    const Case cases[] = {
        {"", std::string(1, '\0')},
        {"a", std::string("YQ==\0", 5)},
        {"ab", std::string("YWI=\0", 5)},
        {"abc", std::string("YWJj\0", 5)},
        {std::string("\x00\xFF\x80", 3), std::string("AP+A\0", 5)},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeSourceBody(c.source), c.body);
    EXPECT_EQ(EncodeSourceBody(std::string(300, 'x')).size(), 401u);

    WireHarness h;
    EXPECT_TRUE(h.client.SendSolution("", "1", "1", "g", std::string(300, 'x')));
    const std::string wire = h.Read();
    EXPECT_NE(wire.find("\nContent-Length: 401\n"), std::string::npos);
    EXPECT_EQ(wire.size(), wire.find("\n\n") + 2 + 401);
}

// A line feed inside a value would start a new header line or, as in the first call, a whole new
// request. The request is refused as a whole, before any of it is written.
TEST(Requests, LineFeedsInValuesAreRefusedAndNothingIsWritten) {
    WireHarness h;
    EXPECT_FALSE(h.client.SendSolution("", "1\nLOGOUT ARENIKA/1.0", "1", "g", "x"));
    EXPECT_FALSE(h.client.SendSolution("", "1", "1", "g\n", "x"));
    EXPECT_FALSE(h.client.Login("pass\nword"));
    EXPECT_FALSE(h.client.RequestRating("a\nb"));
    EXPECT_FALSE(h.client.RequestRatingPart("\n"));
    // A carriage return is an ordinary character of the line and a line feed in the
    // source is only Base64 text.
    EXPECT_TRUE(h.client.SendSolution("", "1\r", "1", "g", "line\nline\n"));
    const std::string wire = h.Read();
    EXPECT_EQ(wire.rfind("TASK ARENIKA/1.0\n", 0), 0u) << "only the last request arrived";
    EXPECT_EQ(wire.find("LOGIN"), std::string::npos);
}

TEST(Requests, TwoRequestsInARowArriveWholeAndInOrder) {
    WireHarness h;
    EXPECT_TRUE(h.client.RequestCompilers());
    EXPECT_TRUE(h.client.RequestTasks());
    EXPECT_EQ(h.Read(), "GET-COMPILERS ARENIKA/1.0\n\nGET-TASKS ARENIKA/1.0\n\n");
}

TEST(Requests, ASourceThatNoBodyCanCarryIsRefusedUnsent) {
    WireHarness h;
    EXPECT_FALSE(h.client.SendSolution("", "1", "1", "g",
                                       std::string(ContestClient::kMaxSourceBytes + 1, 'x')));
    EXPECT_EQ(h.Read(200), "");
    // The largest source that is taken makes the largest body a parser accepts, or
    // nearly: Base64 grows in steps of four. The peer reads while it is sent.
    std::string wire;
    // A body this large can exceed what the socket buffers hold, so a send with nobody reading
    // could block forever. The long first wait leaves time for the encoding before the first byte
    // appears.
    std::thread peer([&] { wire = h.Read(5000); });
    EXPECT_TRUE(
        h.client.SendSolution("", "1", "1", "g", std::string(ContestClient::kMaxSourceBytes, 'x')));
    // The join must come before wire is used, as the thread assigns it.
    peer.join();
    const std::size_t at = wire.find("\nContent-Length: ");
    ASSERT_NE(at, std::string::npos);
    // 17 is the length of the searched text with its leading line feed, and stoll stops at the
    // line feed after the number.
    const long long length = std::stoll(wire.substr(at + 17));
    EXPECT_LE(length, MessageParser::kMaxBodyLength);
    EXPECT_GT(length, MessageParser::kMaxBodyLength - 4);
    EXPECT_EQ(wire.size(), wire.find("\n\n") + 2 + static_cast<std::size_t>(length));
}

TEST(Requests, NotConnectedOrDisconnectedSendsNothing) {
    ClientListener listener;
    ContestClient idle(&listener);
    EXPECT_FALSE(idle.Logout());
    WireHarness h;
    h.client.Disconnect();
    EXPECT_FALSE(h.client.RequestTasks());
}

}  // namespace
}  // namespace kelvara
