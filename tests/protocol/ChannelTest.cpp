/*
 * Runs client and server channels over connected sockets and checks what they dispatch, what they
 * send and how much they buffer. The handlers are plain functions, so they log into two globals
 * that SetUp empties before each test. A test writes raw text or a message at one end, calls
 * Receive at the other, and then reads the logs. In the round trip, Answer fills in a reply that
 * the server channel sends back, and the client channel reads it through the fixture's own
 * dispatcher.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "protocol/ClientChannel.h"
#include "protocol/ReplyDispatcher.h"
#include "protocol/ServerChannel.h"
#include "support/CoutCapture.h"
#include "support/SocketPair.h"

namespace kelvara {
namespace {

std::vector<Message> g_seen;
// Only the client-side handlers add to this, "row" for a table row and "default" for the fallback.
// Answer logs the request in g_seen alone.
std::vector<std::string> g_route;

void Record(const Message& m, Message&) {
    g_seen.push_back(m);
    g_route.push_back("row");
}
void RecordDefault(const Message& m, Message&) {
    g_seen.push_back(m);
    g_route.push_back("default");
}
// Server side: answers every request with "200 OK" and echoes the tag.
void Answer(const Message& request, Message& out) {
    g_seen.push_back(request);
    out = Message();
    out.protocol = "ARENIKA";
    out.protocol_version.major = 1;
    // In a reply the command field holds the code. The parameter repeats the request's command, so
    // the client side can tell which request was answered.
    out.command = "200";
    out.parameter = "OK " + request.command;
    out.headers["Tag"] =
        std::to_string(request.tag.first) + "/" + std::to_string(request.tag.second);
}

struct ChannelTest : ::testing::Test {
    void SetUp() override {
        g_seen.clear();
        g_route.clear();
    }
    test::CoutCapture quiet;
    // The low byte of the flags is the body kind: a 211 reply, kind 2, must carry Content-Length,
    // while a 200 reply, kind 1, need not.
    ReplyTable replies{{"200", {0x0101, Record}}, {"211", {0x0102, Record}}};
    // Built from replies, so it has to be declared after it: members are initialized in the order
    // of their declaration.
    ReplyDispatcher replyDispatcher{replies, RecordDefault, "ARENIKA", 1, 0};
};

TEST_F(ChannelTest, ReceiveDispatchesAtMostOneReplyPerCall) {
    test::SocketPair pair;
    ClientChannel channel(*pair.near, replyDispatcher);
    EXPECT_FALSE(channel.Receive(MessageTag()));
    EXPECT_TRUE(g_seen.empty());

    const std::string reply = "ARENIKA/1.0 211 T\nContent-Length: 5\n\nhello";
    // Cuts the reply at each inner position, leaving both parts non-empty. The first part must
    // dispatch nothing and the second must complete the message, so size() - 1 cuts give as many
    // messages.
    for (std::size_t split = 1; split < reply.size(); ++split) {
        pair.Write(reply.substr(0, split));
        ASSERT_FALSE(channel.Receive(MessageTag())) << "split at " << split;
        pair.Write(reply.substr(split));
        ASSERT_TRUE(channel.Receive(MessageTag())) << "split at " << split;
    }
    EXPECT_EQ(g_seen.size(), reply.size() - 1);
    EXPECT_EQ(g_seen.back().body, "hello");

    g_seen.clear();
    // Both replies arrive in one write. The first call hands out one and keeps the other for the
    // second call; the third finds nothing left.
    pair.Write("ARENIKA/1.0 200 first\n\nARENIKA/1.0 200 second\n\n");
    EXPECT_TRUE(channel.Receive(MessageTag()));
    EXPECT_TRUE(channel.Receive(MessageTag()));
    EXPECT_FALSE(channel.Receive(MessageTag()));
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].parameter, "first");
    EXPECT_EQ(g_seen[1].parameter, "second");
}

TEST_F(ChannelTest, MalformedRepliesAreDispatchedToTheDefaultHandler) {
    test::SocketPair pair;
    ClientChannel channel(*pair.near, replyDispatcher);
    // Three ways to miss a row: 406 is not in the table, the second line is no reply at all, and
    // 211 lacks the Content-Length its row demands. The bad line must use up only itself, or the
    // reply behind it would be lost.
    pair.Write("ARENIKA/1.0 406 no row\n\ngarbage line\nARENIKA/1.0 211 T\n\n");
    EXPECT_TRUE(channel.Receive(MessageTag()));
    EXPECT_TRUE(channel.Receive(MessageTag()));
    EXPECT_TRUE(channel.Receive(MessageTag()));
    ASSERT_EQ(g_route, (std::vector<std::string>{"default", "default", "default"}));
    EXPECT_EQ(g_seen[1].command, "garbage line") << "routed by its own text";
    // The dispatcher writes this mark before it calls the default handler, which can thus tell a
    // missing length from a real one.
    EXPECT_EQ(GetHeader(g_seen[2], "Content-Length"), "-1");
}

TEST_F(ChannelTest, PeerCloseEndsTheChannel) {
    test::SocketPair pair;
    ClientChannel channel(*pair.near, replyDispatcher);
    EXPECT_TRUE(channel.IsAlive());
    pair.CloseFar();
    // Repeated because a closed channel must go on answering false, without running a handler.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(channel.Receive(MessageTag()));
    EXPECT_FALSE(channel.IsAlive());
    EXPECT_EQ(channel.State(), ParserState::Closed);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(ChannelTest, SendWritesExactlyTheText) {
    test::SocketPair pair;
    ClientChannel channel(*pair.near, replyDispatcher);
    Message logout;
    logout.protocol = "ARENIKA";
    logout.protocol_version.major = 1;
    logout.command = "LOGOUT";
    EXPECT_TRUE(channel.Send(logout));
    EXPECT_EQ(pair.ReadAvailable(), "LOGOUT ARENIKA/1.0\n\n");

    Message task = logout;
    task.command = "TASK";
    // The length is given because the literal holds NULs; without it the string would end after
    // "a".
    task.body = std::string("a\0b\0", 4);
    task.headers["Content-Length"] = "4";
    EXPECT_TRUE(channel.Send(task));
    // 17 characters of first line, 18 of header, 1 for the blank line and 4 of body make the 40;
    // both NULs of the body must be sent.
    EXPECT_EQ(pair.ReadAvailable(),
              std::string("TASK ARENIKA/1.0\nContent-Length: 4\n\na\0b\0", 40));

    Message tooLong = logout;
    // Each number takes 8 characters with its sign, 16 in all, which is more than the writer has
    // room for.
    tooLong.protocol_version.major = -1234567;
    tooLong.protocol_version.minor = -1234567;
    EXPECT_FALSE(channel.Send(tooLong));
    EXPECT_EQ(pair.ReadAvailable(50), "") << "nothing of a refused message is sent";
}

TEST_F(ChannelTest, ServerSideRoundTripsRequestsAndReplies) {
    test::TcpPair pair;
    // One thread plays both sides, so a server read that waited for data could stall the test. The
    // loops below poll instead.
    pair.far->SetNonBlocking();
    // TASK alone has body kind 2, as it is the one request here that is sent with a body.
    ReplyTable requests{{"LOGIN", {0x0101, Answer}},      {"LOGOUT", {0x0101, Answer}},
                        {"GET-TASKS", {0x0101, Answer}},  {"GET-COMPILERS", {0x0101, Answer}},
                        {"TASK", {0x0102, Answer}},       {"RATING", {0x0101, Answer}},
                        {"RATING-PART", {0x0101, Answer}}};
    ReplyDispatcher requestDispatcher(requests, Answer, "ARENIKA", 1, 0);
    ClientChannel client(*pair.near, replyDispatcher);
    ServerChannel server(*pair.far, requestDispatcher);

    std::vector<Message> sent;
    auto request = [&](const char* command, const char* parameter) {
        Message m;
        m.protocol = "ARENIKA";
        m.protocol_version.major = 1;
        m.command = command;
        m.parameter = parameter;
        return m;
    };
    sent.push_back(request("LOGIN", "team"));
    sent.back().headers["Password"] = "pw";
    sent.push_back(request("LOGOUT", ""));
    sent.push_back(request("GET-TASKS", ""));
    sent.push_back(request("GET-COMPILERS", ""));
    sent.push_back(request("TASK", ""));
    // The length counts the NUL that ends the body: "QUE=" and one more byte make 5.
    sent.back().headers = {
        {"Task-Id", "1"}, {"Task", "1"}, {"Compiler", "g"}, {"Content-Length", "5"}};
    sent.back().body = std::string("QUE=\0", 5);
    sent.push_back(request("RATING", "all"));
    sent.push_back(request("RATING-PART", ""));
    sent.back().headers["From"] = "10:00";

    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(sent[i].command);
        g_seen.clear();
        ASSERT_TRUE(client.Send(sent[i]));
        bool received = false;
        // The bytes may not have crossed the connection yet, so the call is retried up to 200
        // times with a pause of at least a millisecond.
        for (int tries = 0; tries < 200 && !received; ++tries) {
            // The tag given to Receive is put on the message, and Answer copies it into the Tag
            // header. The third request gets (7, 2) and its reply must say "7/2", which ties each
            // reply to its request.
            received = server.Receive(MessageTag(7, static_cast<std::int32_t>(i)));
            if (!received) ::usleep(1000);
        }
        ASSERT_TRUE(received);
        ASSERT_EQ(g_seen.size(), 1u);
        const Message& got = g_seen[0];
        EXPECT_EQ(got.command, sent[i].command);
        EXPECT_EQ(got.parameter, sent[i].parameter);
        EXPECT_EQ(got.headers, sent[i].headers);
        EXPECT_EQ(got.body, sent[i].body);
        EXPECT_EQ(got.tag.first, 7);

        // The reply comes back in reply form and is read by the client channel.
        g_seen.clear();
        received = false;
        for (int tries = 0; tries < 200 && !received; ++tries) {
            received = client.Receive(MessageTag());
            if (!received) ::usleep(1000);
        }
        ASSERT_TRUE(received);
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(g_seen[0].command, "200");
        EXPECT_EQ(g_seen[0].parameter, "OK " + sent[i].command);
        EXPECT_EQ(GetHeader(g_seen[0], "Tag"), "7/" + std::to_string(i));
    }
}

TEST_F(ChannelTest, AFloodingPeerIsHeldToTheBoundWhileRepliesArriveInOrder) {
    constexpr int kReplies = 480;  // 30 MiB, half as much again as the bound
    std::string body(64 * 1024, '.');
    std::string replies;
    for (int i = 0; i < kReplies; ++i) {
        const std::string number = std::to_string(i) + "\n";
        // Overwrites the start of the body without changing its size. Numbers never get shorter,
        // so nothing of an earlier one is left: "10\n" covers the whole of "9\n".
        body.replace(0, number.size(), number);
        replies +=
            "ARENIKA/1.0 211 T\nContent-Length: " + std::to_string(body.size()) + "\n\n" + body;
    }
    test::SocketPair pair;
    ClientChannel channel(*pair.near, replyDispatcher);
    {
        test::Flood flood(*pair.far, replies, replies.size());
        for (int expected = 0; expected < kReplies;) {
            // The result is not needed: a call may take in just a part of a reply, and g_seen
            // shows whether one was completed. The bound is checked after every call, completed
            // reply or not.
            channel.Receive(MessageTag());
            ASSERT_LE(channel.BufferedBytes(), Channel::kMaxUnreadBytes);
            if (g_seen.empty()) continue;
            ASSERT_EQ(g_route.back(), "row");
            ASSERT_EQ(g_seen.back().body.substr(0, g_seen.back().body.find('\n')),
                      std::to_string(expected));
            ++expected;
            // Emptied after each reply, so that the check above sees only new ones and the 64 KiB
            // bodies do not pile up.
            g_seen.clear();
            g_route.clear();
        }
    }
    // A first line that never ends: taken a bounded piece at a time, each given up as
    // malformed, and the next reply behind it still arrives.
    constexpr std::size_t kEndless = 3 * Channel::kMaxUnreadBytes;
    std::size_t taken = 0;
    // A malformed piece arrives with its text as the command, so the lengths add up to the number
    // of x's given up so far. The closing 200 reply is left out of the sum.
    auto receive = [&] {
        channel.Receive(MessageTag());
        ASSERT_LE(channel.BufferedBytes(), Channel::kMaxUnreadBytes);
        for (const Message& m : g_seen) {
            if (m.command != "200") taken += m.command.size();
        }
        g_seen.clear();
    };
    {
        test::Flood flood(*pair.far, std::string(1 << 16, 'x'), kEndless);
        // The last bytes may be too few to be given up before the line ends.
        while (taken + MessageParser::kMaxFirstLine < kEndless) receive();
    }
    // The newline ends what remains of the endless line, so its tail is given up as well and the
    // reply behind it starts on a fresh line.
    pair.Write("\nARENIKA/1.0 200 OK\n\n");
    while (g_route.empty() || g_route.back() != "row") receive();
    // An exact match means that no byte was lost or counted twice where the line was cut into
    // pieces.
    EXPECT_EQ(taken, kEndless);
    // g_route has not been emptied since the last numbered reply. Without the final "row" it holds
    // one entry for each piece given up, and all must be "default".
    g_route.pop_back();
    EXPECT_EQ(g_route, std::vector<std::string>(g_route.size(), "default"));
}

}  // namespace
}  // namespace kelvara
