/*
 * Checks how a client turns server replies into listener events, by sending raw reply bytes
 * through a socket pair and comparing recorded event texts. ReplyRoad joins the pair, a
 * ClientChannel, a dispatcher and the table that FillReplyTable fills. Deliver runs one case
 * through it, either written whole or a byte at a time, while the last test writes all cases as
 * one stream. Handlers find their listener through the global ActiveListener, so only one
 * ReplyRoad may be alive at a time, and its listener must outlive it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ReplyHandlers.h"
#include "protocol/ClientChannel.h"
#include "support/CoutCapture.h"
#include "support/RecordingListener.h"
#include "support/SocketPair.h"

namespace kelvara {
namespace {

// Raw reply bytes and the event texts they must raise, in order. One case may hold several
// replies, and a reply that raises nothing adds no text.
struct ReplyCase {
    std::string bytes;
    std::vector<std::string> events;
};

// Builds a reply whose Content-Length counts the body's bytes: "1\tSum\n2\tProduct" is announced
// as 15. An empty body still gets "Content-Length: 0", which the cases tell apart from a missing
// length, reported as -1.
std::string Sized(const std::string& code, const std::string& body) {
    return "ARENIKA/1.0 " + code + " T\nContent-Length: " + std::to_string(body.size()) + "\n\n" +
           body;
}

// Together the cases reach all 26 codes of the table, plus replies that fall to the default
// handler. Numbers stop at the first character that is no digit, so "12abc" gives 12, and clamp to
// the int range. List entries split at the tab and end at a line feed: in
// "lost\n5\tFive\ntrailing" the first tab comes after "lost\n5", which becomes the id, and the
// tail without a tab is dropped.
const std::vector<ReplyCase> kReplyCases = {
    {"ARENIKA/1.0 100 wait\n\n", {"OnWaitForStart"}},
    {"ARENIKA/1.0 101 queued\nTask-Id: 7\n\n", {"OnSolutionQueued(7)"}},
    {"ARENIKA/1.0 101 queued\nSubmission-Id: 12\nTask-Id: 7\n\n", {"OnSolutionQueued(7#12)"}},
    {"ARENIKA/1.0 202 R\nResult: 6\nSubmission-Id: 12\nTask-Id: 7\nTest-Number: 2\n\n",
     {"OnTestResult(7|6||2#12)"}},
    {"ARENIKA/1.0 210 solved\nSubmission-Id: 5\nTask-Id: 3\n\n", {"OnTaskAlreadySolved(3#5)"}},
    // A server that ends its lines with CR LF: the same replies, bodies as sent.
    {"ARENIKA/1.0 202 R\r\nResult: 6\r\nTask-Id: 7\r\nTest-Number: 2\r\n\r\n"
     "ARENIKA/1.0 209 started\r\n\r\n",
     {"OnTestResult(7|6||2)", "OnContestStarted"}},
    {"ARENIKA/1.0 211 T\r\nContent-Length: 10\r\n\r\n1\tSum\r\n2\tP",
     {"OnTaskList([1=Sum\r][2=P])"}},
    {"ARENIKA/1.0 200 OK\n\n", {"OnAccepted"}},
    {"ARENIKA/1.0 201 bye\n\n", {"OnConnectionClosed"}},
    {"ARENIKA/1.0 202 R\nTest-Number: 12\nMessage: wrong\nResult: 6\nTask-Id: 7\n\n",
     {"OnTestResult(7|6|wrong|12)"}},
    {"ARENIKA/1.0 202 R\nResult: -3\n\n", {"OnTestResult(|-3||)"}},
    {"ARENIKA/1.0 202 R\nResult: 12abc\n\n", {"OnTestResult(|12||)"}},
    {"ARENIKA/1.0 202 R\nTask-Id: 1\n\n", {"OnTestResult(1|0||)"}},
    {"ARENIKA/1.0 202 R\nResult: 99999999999\n\n", {"OnTestResult(|2147483647||)"}},
    {"ARENIKA/1.0 202 R\nResult: -99999999999\n\n", {"OnTestResult(|-2147483648||)"}},
    {Sized("206", "dropped") + Sized("207", "") + "ARENIKA/1.0 200 OK\n\n", {"OnAccepted"}},
    {"ARENIKA/1.0 206 T\n\n", {"OnUnhandledReply(206|Content-Length=-1)"}},
    {"ARENIKA/1.0 208 part\nFrom: 10:00\n\n", {"OnRatingPart(10:00)"}},
    {"ARENIKA/1.0 209 started\n\n", {"OnContestStarted"}},
    {"ARENIKA/1.0 210 solved\nTask-Id: 3\n\n", {"OnTaskAlreadySolved(3)"}},
    {Sized("211", "1\tSum\n2\tProduct"), {"OnTaskList([1=Sum][2=Product])"}},
    {Sized("211", ""), {"OnTaskList()"}},
    {Sized("211", "3\t\n4\tCRLF\r\n"), {"OnTaskList([3=][4=CRLF\r])"}},
    {Sized("211", "lost\n5\tFive\ntrailing"), {"OnTaskList([lost\n5=Five])"}},
    {Sized("211", std::string("1\tA\n\0"
                              "2\tB\n",
                              10)),
     {"OnTaskList([1=A])"}},
    {"ARENIKA/1.0 211 T\n\n", {"OnUnhandledReply(211|Content-Length=-1)"}},
    // A refused length ends where a missing one does, never in the row's handler.
    {"ARENIKA/1.0 211 T\nContent-Length: 999999999\n\n",
     {"OnUnhandledReply(211|Content-Length=-1)"}},
    {"ARENIKA/1.0 211 T\nContent-Length: -5\n\n", {"OnUnhandledReply(211|Content-Length=-1)"}},
    {"ARENIKA/1.0 212 T\nContent-Length: 16777217\n\n",
     {"OnUnhandledReply(212|Content-Length=-1)"}},
    {"ARENIKA/1.0 213 T\nContent-Length: -1\n\n", {"OnUnhandledReply(213|Content-Length=-1)"}},
    {"ARENIKA/1.0 206 T\nContent-Length: 99999999999999999999\n\n",
     {"OnUnhandledReply(206|Content-Length=-1)"}},
    {Sized("212", "gcc\tGNU C++ 12\nfpc\tFree Pascal\n"),
     {"OnCompilerList([gcc=GNU C++ 12][fpc=Free Pascal])"}},
    {Sized("213", "h:p/d"), {"OnRating(h|p|d)"}},
    {Sized("213", "only-host"), {"OnRating(only-host||)"}},
    {Sized("213", "h:p"), {"OnRating(h|p|)"}},
    {Sized("213", ""), {"OnRating(||)"}},
    {"ARENIKA/1.0 214 finished\n\n", {"OnContestFinished"}},
    {"ARENIKA/1.0 220 X Y Z W\n\n", {"OnServerAddress(X|Z)"}},
    {"ARENIKA/1.0 220 X Y\n\n", {"OnServerAddress(X|Y)"}},
    {"ARENIKA/1.0 220 X\n\n", {"OnServerAddress(X|)"}},
    {"ARENIKA/1.0 400 denied\n\n", {"OnAccessDenied"}},
    {"ARENIKA/1.0 401 channel\n\n", {"OnChannelMismatch"}},
    {"ARENIKA/1.0 402 out\n\n", {"OnDisqualified"}},
    {"ARENIKA/1.0 403 length\n\n", {"OnContentLengthMissing"}},
    {"ARENIKA/1.0 404 E\nMessage: odd thing\n\n", {"OnUnknownError(odd thing)"}},
    {"ARENIKA/1.0 404 E\n\n", {"OnUnknownError()"}},
    {"ARENIKA/1.0 405 wrong\n\n", {"OnWrongCodeWord"}},
    {"ARENIKA/1.0 407 x\n\n", {"OnReply407"}},
    {"ARENIKA/1.0 408 x\n\n", {"OnReply408"}},
    {"ARENIKA/1.0 409 early\n\n", {"OnContestNotStarted"}},
    {"ARENIKA/1.0 500 E\nMessage: disk full\n\n", {"OnServerError(disk full)"}},
    {"ARENIKA/1.0 502 old\n\n", {"OnVersionNotSupported"}},
    {"ARENIKA/1.0 406 none\n\n", {"OnUnhandledReply(406)"}},
    {"ARENIKA/1.1 200 newer\n\n", {"OnUnhandledReply(200)"}},
    {"ARENIKA/0.9 200 older\n\n", {"OnUnhandledReply(200)"}},
    {"OTHER/1.0 200 foreign\n\n", {"OnUnhandledReply(200)"}},
    {"arenika/1.0 200 lower case\n\n", {"OnAccepted"}},
    {"not a reply\n", {"OnUnhandledReply(not a reply)"}},
};

// A real client channel over the client's own table, raising events on `listener`.
struct ReplyRoad {
    // The dispatcher was already constructed over a table that was still empty, because members
    // are initialised before this body runs. The rows must therefore be filled in here, before the
    // first Receive.
    explicit ReplyRoad(ClientListener& listener) {
        ActiveListener.store(&listener);
        FillReplyTable(table);
    }
    // Clears the global pointer so that it does not outlive the listener. This relies on the
    // listener being declared before the road, since locals are destroyed in reverse order.
    ~ReplyRoad() { ActiveListener.store(nullptr); }
    // Receives until a pass dispatches nothing; returns how many replies were dispatched.
    int Drain() {
        // Counts passes that dispatched a reply, including those that raise no event, so the total
        // can exceed the number of recorded texts.
        int dispatched = 0;
        while (channel.Receive(MessageTag())) ++dispatched;
        return dispatched;
    }

    // The order of these members matters: the dispatcher takes the table, and the channel takes
    // both the near end of the pair and the dispatcher, so each must be declared after what it
    // uses.
    ReplyTable table;
    ReplyDispatcher dispatcher{table, DefaultReplyHandler, "ARENIKA", 1, 0};
    test::SocketPair pair;
    ClientChannel channel{*pair.near, dispatcher};
};

// Dispatches every reply through a real client channel and the client's own table.
std::vector<std::string> Deliver(const std::string& bytes, bool byteByByte) {
    test::RecordingListener listener;
    ReplyRoad road(listener);
    if (byteByByte) {
        // A pass after every byte makes the parser stop and resume at each possible place, such as
        // inside a header name or between CR and LF.
        for (char c : bytes) {
            road.pair.Write(std::string(1, c));
            road.channel.Receive(MessageTag());
        }
    } else {
        road.pair.Write(bytes);
    }
    // No case holds more than three replies (206, 207 and 200 together), so eight passes are
    // enough. The spare ones would also expose an event raised twice.
    for (int i = 0; i < 8; ++i) road.channel.Receive(MessageTag());
    return listener.Texts();
}

TEST(ReplyTable, EveryRowRaisesItsEventWholeAndByteByByte) {
    test::CoutCapture quiet;
    for (const auto& c : kReplyCases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Deliver(c.bytes, false), c.events);
        EXPECT_EQ(Deliver(c.bytes, true), c.events);
    }
}

TEST(ReplyTable, TwentySixRowsWithTheirFlags) {
    ReplyTable table;
    FillReplyTable(table);
    EXPECT_EQ(table.size(), 26u);
    // These five are the codes whose replies carry a sized body, and they share one flags value.
    // The loop below allows the other rows either of the two values.
    for (const char* sized : {"206", "207", "211", "212", "213"}) {
        EXPECT_EQ(table.at(sized).flags, 0x0102) << sized;
    }
    for (const auto& [code, entry] : table) {
        EXPECT_TRUE(entry.flags == 0x0101 || entry.flags == 0x0102) << code;
        EXPECT_NE(entry.handler, nullptr) << code;
    }
    // Codes without a row go to DefaultReplyHandler, as the 406 case shows with OnUnhandledReply.
    for (const char* missing : {"102", "203", "215", "406", "501"}) {
        EXPECT_EQ(table.count(missing), 0u) << missing;
    }
}

TEST(ReplyTable, RepliesBackToBackRaiseTheirEventsInOrder) {
    test::CoutCapture quiet;
    std::string all;
    std::vector<std::string> expected;
    for (const auto& c : kReplyCases) {
        // Joining the cases shows that each reply takes exactly its own bytes: one that consumed
        // too much or too little would spoil the events of the next. "not a reply" has no blank
        // line after it, and it comes last.
        all += c.bytes;
        expected.insert(expected.end(), c.events.begin(), c.events.end());
    }
    // Deliver gives the channel a few passes only; here it needs one per reply.
    test::RecordingListener listener;
    int dispatched = 0;
    {
        // The inner scope ends this road before silentRoad is made, so that its destructor does
        // not clear the pointer which the second road sets.
        ReplyRoad road(listener);
        road.pair.Write(all);
        dispatched = road.Drain();
    }
    EXPECT_EQ(listener.Texts(), expected);
    // Every reply is dispatched once; "206" and "207" with their bodies raise nothing.
    EXPECT_EQ(dispatched, static_cast<int>(expected.size()) + 2);

    // A listener that overrides nothing takes the same stream without harm.
    ClientListener silent;
    ReplyRoad silentRoad(silent);
    silentRoad.pair.Write(all);
    EXPECT_EQ(silentRoad.Drain(), dispatched);
    // The stream includes a 201 goodbye, refused lengths and a line that is no reply, and none of
    // them makes the channel count itself dead.
    EXPECT_TRUE(silentRoad.channel.IsAlive());
}

}  // namespace
}  // namespace kelvara
