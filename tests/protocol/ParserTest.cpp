/*
 * Sends bytes through a real socket pair into a request or a reply parser and checks what comes
 * out: the parser's state, the message it filled in, the bytes left in the reader and the lines
 * traced to std::cout. The harness owns the whole chain, from socket over reader to parser, and
 * its Feed joins a write to a Parse call. Since parser and message outlive a call, a test can
 * split one message over several feeds or send several messages in a row. Table tests run their
 * rows both whole and byte by byte, because the result must not depend on how the stream was cut.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/SocketReader.h"
#include "protocol/Channel.h"
#include "protocol/ParserText.h"
#include "protocol/ReplyDispatcher.h"
#include "protocol/ReplyParser.h"
#include "protocol/RequestParser.h"
#include "support/CoutCapture.h"
#include "support/SocketPair.h"

namespace kelvara {
namespace {

// Handler for all table entries and for the dispatcher itself. It leaves the reply untouched, so
// the results depend on parsing and not on what a handler did.
void Ignore(const Message&, Message&) {}

// A parser over a real socket pair, with a table that knows "200", "220" and "GET-TASKS"
// (no body) and "211" and "TASK" (sized body).
struct ParserHarness {
    // Members are initialised in the order of their declaration, not of this list: the reader
    // needs the open socket of `pair`, and the dispatcher needs `table`. Keep those two declared
    // first.
    explicit ParserHarness(bool requests = false)
        : reader(pair.near.get(), 1 << 20, Channel::kMaxUnreadBytes),
          dispatcher(table, Ignore, "ARENIKA", 1, 0) {
        // Both parsers sit on the same reader and dispatcher and are used through MessageParser,
        // so the tests differ in this flag alone.
        if (requests) {
            parser = std::make_unique<RequestParser>(reader, dispatcher);
        } else {
            parser = std::make_unique<ReplyParser>(reader, dispatcher);
        }
    }

    // Writes `bytes` whole (or one byte at a time) and calls Parse after each write.
    // Returns how many calls returned true; `trueAfterLastByteOnly` tells whether only
    // the call after the final byte did.
    int Feed(const std::string& bytes, bool byteByByte) {
        int completed = 0;
        // Reset here so that a byte-by-byte feed of an empty string, which makes no Parse call,
        // does not report the result of an earlier feed.
        lastCallCompleted = false;
        // A whole write is followed by a single Parse, so the result is at most 1 even when
        // `bytes` holds two messages. What that call leaves in the reader waits for the next one.
        if (!byteByByte) {
            pair.Write(bytes);
            lastCallCompleted = parser->Parse(message);
            return lastCallCompleted ? 1 : 0;
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            pair.Write(bytes.substr(i, 1));
            lastCallCompleted = parser->Parse(message);
            if (lastCallCompleted) ++completed;
        }
        return completed;
    }

    test::SocketPair pair;
    ReplyTable table{{"200", {0x0101, Ignore}},   {"220", {0x0101, Ignore}},
                     {"211", {0x0102, Ignore}},   {"GET-TASKS", {0x0101, Ignore}},
                     {"LOGIN", {0x0101, Ignore}}, {"TASK", {0x0102, Ignore}}};
    SocketReader reader;
    ReplyDispatcher dispatcher;
    std::unique_ptr<MessageParser> parser;
    // Reused by all feeds of a harness and not cleared between them, which lets the tests see what
    // the parser itself replaces or keeps.
    Message message;
    bool lastCallCompleted = false;
};

// One first line with the state and the message parts it must give. Reply lines read protocol,
// code, parameter; request lines read command, parameter, protocol.
struct FirstLineCase {
    bool request;
    std::string line;
    ParserState state;
    std::string command;  // for a malformed line: the whole line
    std::string parameter;
    std::string protocol;
    std::int32_t major;
};

// The version rows sit on the edge of a 32-bit signed number: 2147483647 is accepted as a major
// version, 2147483648 is malformed. The row with 299 is well formed but its code is not in the
// harness table, so it ends malformed with its parts already split, unlike lines refused for their
// shape.
const std::vector<FirstLineCase> kFirstLines = {
    {false, "ARENIKA/1.0 200 OK", ParserState::Ready, "200", "OK", "ARENIKA", 1},
    {false, "arenika/1.0 200 OK", ParserState::Ready, "200", "OK", "arenika", 1},
    {false, "ARENIKA/1.0 220 alpha beta", ParserState::Ready, "220", "alpha beta", "ARENIKA", 1},
    // A reply line's CR before its LF goes (a server ending lines with CR LF); one
    // elsewhere in the line stays.
    {false, "ARENIKA/1.0  200\t OK \r", ParserState::Ready, "200", "OK ", "ARENIKA", 1},
    {false, "ARENIKA/1.0 220 a\rb\r\r", ParserState::Ready, "220", "a\rb\r", "ARENIKA", 1},
    {false, "ARENIKA/2147483647.0 200 OK", ParserState::Ready, "200", "OK", "ARENIKA", 2147483647},
    {false, "ARENIKA/1.0 200", ParserState::Malformed, "ARENIKA/1.0 200", "", "", 0},
    {false, "ARENIKA/1.0 200 ", ParserState::Malformed, "ARENIKA/1.0 200 ", "", "", 0},
    {false, "ARENIKA/1 200 OK", ParserState::Malformed, "ARENIKA/1 200 OK", "", "", 0},
    {false, "ARENIKA/1.0x 200 OK", ParserState::Malformed, "ARENIKA/1.0x 200 OK", "", "", 0},
    {false, "ARENIKA1/1.0 200 OK", ParserState::Malformed, "ARENIKA1/1.0 200 OK", "", "", 0},
    {false, "/1.0 200 OK", ParserState::Malformed, "/1.0 200 OK", "", "", 0},
    {false, "ARENIKA/2147483648.0 200 OK", ParserState::Malformed, "ARENIKA/2147483648.0 200 OK",
     "", "", 0},
    {false, "ARENIKA/1.99999999999 200 OK", ParserState::Malformed, "ARENIKA/1.99999999999 200 OK",
     "", "", 0},
    {false, "ARENIKA/1.0 299 unknown code", ParserState::Malformed, "299", "unknown code",
     "ARENIKA", 1},
    {true, "GET-TASKS ARENIKA/1.0", ParserState::Ready, "GET-TASKS", "", "ARENIKA", 1},
    {true, "LOGIN team ARENIKA/1.0", ParserState::Ready, "LOGIN", "team", "ARENIKA", 1},
    {true, "LOGIN team ARENIKA/1.0 ignored", ParserState::Ready, "LOGIN", "team", "ARENIKA", 1},
    {true, "TASK a b ARENIKA/1.0", ParserState::Malformed, "TASK a b ARENIKA/1.0", "", "", 0},
    {true, "LOGIN", ParserState::Malformed, "LOGIN", "", "", 0},
    {true, "ARENIKA/1.0 GET-TASKS", ParserState::Malformed, "ARENIKA/1.0 GET-TASKS", "", "", 0},
};

TEST(MessageParser, FirstLinesWholeAndByteByByte) {
    for (const auto& c : kFirstLines) {
        for (bool byteByByte : {false, true}) {
            SCOPED_TRACE(c.line + (byteByByte ? " (byte by byte)" : " (whole)"));
            test::CoutCapture quiet;
            ParserHarness h(c.request);
            // A refused first line is followed by nothing: its own line feed ends it.
            const bool firstLineAccepted = c.command != c.line;
            // An accepted line needs a second line feed: the empty line ends its header block, and
            // without it the parser would stay in AwaitingHeaders. The 299 row gets it too, as its
            // expected command differs from the whole line.
            const int completed = h.Feed(c.line + (firstLineAccepted ? "\n\n" : "\n"), byteByByte);
            EXPECT_EQ(h.parser->State(), c.state);
            EXPECT_EQ(h.message.command, c.command);
            if (c.state == ParserState::Ready) {
                // Together with the next check this pins the moment of completion: in the
                // byte-by-byte run one call returned true, and it was the one after the final
                // byte.
                EXPECT_EQ(completed, 1);
                EXPECT_TRUE(h.lastCallCompleted) << "only the call after the last byte";
                EXPECT_EQ(h.message.parameter, c.parameter);
                EXPECT_EQ(h.message.protocol, c.protocol);
                EXPECT_EQ(h.message.protocol_version.major, c.major);
                EXPECT_EQ(h.message.protocol_version.minor, 0);
            } else {
                EXPECT_EQ(completed, 0);
                // Code 299 is the exception because its protocol part was read correctly before
                // the code turned out to be unknown.
                EXPECT_TRUE(h.message.protocol.empty() || c.command == "299")
                    << "a refused protocol part changes nothing";
            }
        }
    }
}

// Checks the text helpers directly, without a socket. The rows show that the colon must touch the
// name ("Name : v" is refused), that the first colon splits ("Value: a:b" gives "a:b") and that
// trailing blanks stay in the value. An empty name or an empty value is still accepted.
TEST(MessageParser, HeaderLines) {
    struct Case {
        std::string line;
        bool accepted;
        std::string name;
        std::string value;
    };
    const Case cases[] = {
        {"Content-Length: 12", true, "Content-Length", "12"},
        {"Task-Id:7", true, "Task-Id", "7"},
        {"Message: two words", true, "Message", "two words"},
        {"Message:two words", true, "Message", "twowords"},
        {"Name : v", false, "", ""},
        {"Name:", true, "Name", ""},
        {": v", true, "", "v"},
        {"  \tLead: x ", true, "Lead", "x "},
        {"Value: a:b", true, "Value", "a:b"},
        {"no colon at all", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::pair<std::string, std::string> header;
        EXPECT_EQ(ParseHeaderLine(c.line, header), c.accepted);
        // For a refused line the contents of `header` are left unchecked, so callers should not
        // rely on them.
        if (c.accepted) {
            EXPECT_EQ(header.first, c.name);
            EXPECT_EQ(header.second, c.value);
        }
    }
    // The cut takes the leading blanks together with the word but leaves the blank after it. A
    // text of blanks alone yields an empty word and stays as it was.
    std::string text = "  one two";
    EXPECT_EQ(CutFirstWord(text), "one");
    EXPECT_EQ(text, " two");
    std::string blank = " \t";
    EXPECT_EQ(CutFirstWord(blank), "");
    EXPECT_EQ(blank, " \t");
    // The vertical tab separates words here, while the byte 0xA0 does not and remains part of
    // "c\xA0".
    EXPECT_EQ(SplitWords(" a\tb \x0b c\xA0 "), (std::vector<std::string>{"a", "b", "c\xA0"}));
}

// Builds `count` header lines with distinct names: Headers(2) gives "H0: v" and "H1: v", each with
// its line feed. A second prefix keeps the names of two blocks apart, which matters where the
// number of stored headers is checked, since duplicates are not stored twice.
std::string Headers(int count, const std::string& prefix = "H") {
    std::string block;
    for (int i = 0; i < count; ++i) block += prefix + std::to_string(i) + ": v\n";
    return block;
}

// Each block feeds an input at a limit and then one just past it, so a comparison that is off by
// one fails on one side or the other.
TEST(MessageParser, LimitsAtTheirExactBoundaries) {
    test::CoutCapture quiet;
    const std::string head = "ARENIKA/1.0 200 ";
    {  // first line of 1024 characters is parsed, 1025 is malformed
        ParserHarness ok;
        // `head` has 16 characters, so 1008 times 'p' fills the line to 1024. The line feed is not
        // counted.
        ok.Feed(head + std::string(1024 - head.size(), 'p') + "\n\n", false);
        EXPECT_EQ(ok.parser->State(), ParserState::Ready);
        ParserHarness bad;
        const std::string line = head + std::string(1025 - head.size(), 'p');
        bad.Feed(line + "\n\n", false);
        EXPECT_EQ(bad.parser->State(), ParserState::Malformed);
        EXPECT_EQ(bad.message.command, line);
    }
    {  // 1024 unterminated bytes wait; 1025 are taken whole and malformed
        ParserHarness h;
        h.Feed(std::string(1024, 'u'), false);
        EXPECT_EQ(h.parser->State(), ParserState::AwaitingFirstLine);
        // The bytes are still in the reader, so a line feed arriving next could complete the line.
        EXPECT_EQ(h.reader.Available(), 1024);
        h.Feed("u", false);
        EXPECT_EQ(h.parser->State(), ParserState::Malformed);
        EXPECT_EQ(h.message.command, std::string(1025, 'u'));
        // Refusing the overlong line also removes it from the reader, otherwise the next call
        // would meet the same bytes again.
        EXPECT_EQ(h.reader.Available(), 0);
    }
    {  // header line of 1023 characters is kept, 1024 skipped
        ParserHarness h;
        // The name and colon take 2 characters, hence 1021 and 1022 for the values. The limit is
        // one lower than for a first line, and passing it loses that header but not the message.
        const std::string v1023 = "A:" + std::string(1021, 'v');
        const std::string v1024 = "B:" + std::string(1022, 'v');
        h.Feed("ARENIKA/1.0 200 OK\n" + v1023 + "\n" + v1024 + "\n\n", false);
        EXPECT_EQ(h.parser->State(), ParserState::Ready);
        EXPECT_EQ(h.message.headers.count("A"), 1u);
        EXPECT_EQ(h.message.headers.count("B"), 0u);
    }
    {  // 1023 unterminated header bytes wait, 1024 are thrown away
        ParserHarness h;
        // Both complete lines are consumed by this call, so the 1023 bytes still available are the
        // unfinished header alone.
        h.Feed("ARENIKA/1.0 200 OK\nKeep: 1\n" + std::string(1023, 'h'), false);
        EXPECT_EQ(h.parser->State(), ParserState::AwaitingHeaders);
        EXPECT_EQ(h.reader.Available(), 1023);
        h.Feed("h", false);
        EXPECT_EQ(h.parser->State(), ParserState::AwaitingHeaders);
        EXPECT_EQ(h.reader.Available(), 0);
        // After the discard the reader is empty, so "Also: 2" is read as a line of its own and not
        // as the tail of the long one.
        h.Feed("Also: 2\n\n", false);
        EXPECT_EQ(h.parser->State(), ParserState::Ready);
        EXPECT_EQ(h.message.headers.size(), 2u) << "headers before the discard are kept";
    }
    {  // 1024 reads in one call are fine (1023 headers and the empty line); 1025 are not
        ParserHarness ok;
        // 1023 headers and the empty line make 1024 reads; one more header makes 1025 and the
        // block is refused.
        ok.Feed("ARENIKA/1.0 200 OK\n" + Headers(1023) + "\n", false);
        EXPECT_EQ(ok.parser->State(), ParserState::Ready);
        ParserHarness bad;
        bad.Feed("ARENIKA/1.0 200 OK\n" + Headers(1024) + "\n", false);
        EXPECT_EQ(bad.parser->State(), ParserState::Malformed);
        EXPECT_TRUE(bad.parser->RefusedHeaderBlock()) << "the rest would read as replies";
    }
    {  // 1024 headers over two calls are fine; a 1025th distinct name is not
        ParserHarness ok;
        // The count of reads starts anew with each call: 1000 lines here and 25 in the next feed
        // stay below 1024 per call. What is tested is the total of stored headers, 1000 + 24 =
        // 1024.
        ok.Feed("ARENIKA/1.0 200 OK\n" + Headers(1000), false);
        ok.Feed(Headers(24, "J") + "\n", false);
        EXPECT_EQ(ok.parser->State(), ParserState::Ready);
        EXPECT_EQ(ok.message.headers.size(), 1024u);
        ParserHarness bad;
        bad.Feed("ARENIKA/1.0 200 OK\n" + Headers(1000), false);
        // 25 more names make 1025 in total, although neither call comes near the limit on reads.
        bad.Feed(Headers(25, "J") + "\n", false);
        EXPECT_EQ(bad.parser->State(), ParserState::Malformed);
    }
    {  // a header block of kMaxHeaderBlockBytes (its empty line included) ends; one byte
       // more is refused, however it came: lines skipped as unreadable count too
        const std::int64_t limit = MessageParser::kMaxHeaderBlockBytes;
        const std::string line = std::string(1023, 'x') + "\n";  // no colon: skipped
        // The block is built to end exactly on the limit: whole lines, then `rest` with its line
        // feed, then the empty line's single byte. Were the limit 4096, there would be 3 lines
        // (3072 bytes), a rest of 1022, and two line feeds, 4096 in all.
        const int lines = static_cast<int>((limit - 1) / 1024);  // whole 1024-byte lines
        const std::string rest(static_cast<std::size_t>(limit - 1 - lines * 1024 - 1), 'y');
        for (int extra : {0, 1}) {
            SCOPED_TRACE(extra == 0 ? "at the limit" : "one byte over");
            ParserHarness h;
            h.Feed("ARENIKA/1.0 200 OK\n", false);
            // In pieces that the socket takes without a reader.
            for (int sent = 0; sent < lines; sent += 32) {
                std::string piece;
                for (int i = sent; i < std::min(lines, sent + 32); ++i) piece += line;
                h.Feed(piece, false);
            }
            // The extra byte lengthens the last unreadable line, so both runs have the same number
            // of lines and differ in size alone.
            h.Feed(rest + std::string(static_cast<std::size_t>(extra), 'y') + "\n\n", false);
            EXPECT_EQ(h.parser->State(), extra == 0 ? ParserState::Ready : ParserState::Malformed);
            EXPECT_EQ(h.parser->RefusedHeaderBlock(), extra != 0);
        }
        ParserHarness endless;  // unterminated bytes thrown away count as well
        endless.Feed("ARENIKA/1.0 200 OK\n", false);
        // Pieces of 4096 without a line feed exceed the header line limit and are discarded. The
        // loop stops with the first piece that takes the total past the limit, so nothing is left
        // over to be read as a new first line.
        for (std::int64_t fed = 0; fed <= limit; fed += 4096)
            endless.Feed(std::string(4096, 'h'), false);
        EXPECT_EQ(endless.parser->State(), ParserState::Malformed);
        EXPECT_TRUE(endless.parser->RefusedHeaderBlock());
        EXPECT_EQ(endless.Feed("ARENIKA/1.0 200 OK\n\n", false), 1)
            << "the next reply starts clean";
        EXPECT_FALSE(endless.parser->RefusedHeaderBlock());
    }
}

// One complete message with the state and body it must give. `bytes` is a std::string because a
// body may contain NUL.
struct BodyCase {
    const char* name;
    std::string bytes;
    ParserState state;
    std::string body;
};

TEST(MessageParser, BodiesWholeAndByteByByte) {
    // The NUL row passes its length, as a plain literal would end at the NUL: 18 bytes of first
    // line, 18 of header, 1 for the empty line and 3 of body make 40. The length 16777217 is 16 *
    // 1024 * 1024 + 1, the first one refused.
    const std::vector<BodyCase> cases = {
        {"ten bytes", "ARENIKA/1.0 211 T\nContent-Length: 10\n\n0123456789", ParserState::Ready,
         "0123456789"},
        {"zero length needs no byte", "ARENIKA/1.0 211 T\nContent-Length: 0\n\n",
         ParserState::Ready, ""},
        {"not a number reads as zero", "ARENIKA/1.0 211 T\nContent-Length: abc\n\n",
         ParserState::Ready, ""},
        {"body with NUL", std::string("ARENIKA/1.0 211 T\nContent-Length: 3\n\na\0b", 40),
         ParserState::Ready, std::string("a\0b", 3)},
        {"missing length", "ARENIKA/1.0 211 T\n\n", ParserState::Malformed, ""},
        {"negative length", "ARENIKA/1.0 211 T\nContent-Length: -1\n\n", ParserState::Malformed,
         ""},
        {"over 16 MiB", "ARENIKA/1.0 211 T\nContent-Length: 16777217\n\n", ParserState::Malformed,
         ""},
        {"huge", "ARENIKA/1.0 211 T\nContent-Length: 99999999999999999999\n\n",
         ParserState::Malformed, ""},
    };
    for (const auto& c : cases) {
        for (bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? " (byte by byte)" : " (whole)"));
            test::CoutCapture quiet;
            ParserHarness h;
            const int completed = h.Feed(c.bytes, byteByByte);
            EXPECT_EQ(h.parser->State(), c.state);
            // With length 0 the message completes on the line feed of the empty line, without
            // waiting for a further byte. The refused rows end there as well, so the state seen is
            // still that of the refusal.
            EXPECT_EQ(completed, c.state == ParserState::Ready ? 1 : 0);
            EXPECT_EQ(h.message.body, c.body);
        }
    }
}

TEST(MessageParser, BodyWaitsForItsLastByteAndTheLimitItselfStillWaits) {
    test::CoutCapture quiet;
    ParserHarness h;
    // Nine of the ten announced bytes.
    h.Feed("ARENIKA/1.0 211 T\nContent-Length: 10\n\n123456789", false);
    EXPECT_EQ(h.parser->State(), ParserState::AwaitingBody);
    EXPECT_EQ(h.reader.Available(), 9) << "nothing of the body is consumed";
    EXPECT_EQ(h.Feed("0", false), 1);
    EXPECT_EQ(h.message.body, "1234567890");

    ParserHarness limit;
    // 16777216 is exactly 16 MiB and still allowed: the parser waits for the rest instead of
    // refusing the message.
    limit.Feed("ARENIKA/1.0 211 T\nContent-Length: 16777216\n\nabc", false);
    EXPECT_EQ(limit.parser->State(), ParserState::AwaitingBody);
}

TEST(MessageParser, StreamCasesAcrossMessages) {
    test::CoutCapture quiet;
    {  // an unknown code's body is read as the next message
        ParserHarness h;
        // The announced 18 bytes are the length of "ARENIKA/1.0 200 OK". The refusal does not skip
        // them, so they become the next first line.
        h.Feed("ARENIKA/1.0 299 X\nContent-Length: 18\n\nARENIKA/1.0 200 OK\n\n", false);
        EXPECT_EQ(h.parser->State(), ParserState::Malformed);
        // Called without a new write, as the second message already lies in the reader after the
        // first Parse stopped at the refusal.
        EXPECT_TRUE(h.parser->Parse(h.message));
        EXPECT_EQ(h.message.command, "200");
    }
    {  // a header block split after a complete line yields all headers
        ParserHarness h;
        h.Feed("ARENIKA/1.0 200 OK\nA: 1\n", false);
        EXPECT_EQ(h.parser->State(), ParserState::AwaitingHeaders);
        EXPECT_EQ(h.Feed("B: 2\n\n", false), 1);
        EXPECT_EQ(h.message.headers.size(), 2u);
    }
    for (bool byteByByte : {false, true}) {  // CR LF replies read as LF replies
        SCOPED_TRACE(byteByByte ? "CR LF byte by byte" : "CR LF whole");
        ParserHarness h;
        // The line "\r\n" has to count as empty here, or the header block would not end. The CR
        // inside "x\ry" is data and stays.
        EXPECT_EQ(h.Feed("ARENIKA/1.0 200 OK\r\nA: 1\r\nB: x\ry\r\n\r\n", byteByByte), 1);
        EXPECT_EQ(h.parser->State(), ParserState::Ready);
        EXPECT_EQ(h.message.parameter, "OK");
        EXPECT_EQ(h.message.headers, (HeaderMap{{"A", "1"}, {"B", "x\ry"}}));
    }
    {  // a request's CR stays: the server decides what such a line is
        ParserHarness h(true);
        // With its CR kept, the last line is not empty, so the block stays open and the parser
        // goes on waiting for headers.
        h.Feed("GET-TASKS ARENIKA/1.0\nA: 1\r\n\r\n", false);
        EXPECT_EQ(h.parser->State(), ParserState::AwaitingHeaders);
    }
    {  // the close seen by the read that fetched the first line drops the reply
        ParserHarness h;
        // Feed would parse before the far end is closed. Writing directly puts both the complete
        // reply and the close in front of the first Parse.
        h.pair.Write("ARENIKA/1.0 200 OK\n\n");
        h.pair.CloseFar();
        EXPECT_FALSE(h.parser->Parse(h.message));
        EXPECT_EQ(h.parser->State(), ParserState::Closed);
    }
    {  // a fresh header block replaces the previous message's headers
        ParserHarness h;
        h.Feed("ARENIKA/1.0 200 OK\nOld: 1\n\n", false);
        h.Feed("ARENIKA/1.0 200 OK\nNew: 1\n\n", false);
        // The same message object served both feeds, so "Old" could have survived if the parser
        // merely added to the map.
        EXPECT_EQ(h.message.headers.count("Old"), 0u);
    }
}

// Checks the trace of both parsers as one text, so the order of lines counts too. Passwords are
// masked for requests but not for replies, replies trace no command line, and a repeated header is
// traced each time.
TEST(MessageParser, TraceLinesAndHiddenPassword) {
    test::CoutCapture capture;
    ParserHarness h(true);
    h.Feed("LOGIN team ARENIKA/1.0\nPassword: hunter2\nX: 1\nX: 2\n\n", false);
    // 17 bytes of first line, 18 of header, 1 for the empty line and 4 of body make the 40 passed
    // here, which keeps the NUL inside the body.
    h.Feed(std::string("TASK ARENIKA/1.0\nContent-Length: 4\n\nab\0c", 40), false);
    // The stored body has all 4 bytes although its trace line stops before the NUL and shows "ab".
    EXPECT_EQ(h.message.body.size(), 4u);
    ParserHarness reply;
    reply.Feed("ARENIKA/1.0 200 OK\nPassword: visible-in-replies\n\n", false);
    EXPECT_EQ(capture.Text(),
              "Recieved command: LOGIN team ARENIKA/1.0\n"
              "Parsed header: Password:********\n"
              "Parsed header: X:1\n"
              "Parsed header: X:2\n"
              "Recieved command: TASK ARENIKA/1.0\n"
              "Parsed header: Content-Length:4\n"
              "Parsed body: ab\n"
              "Parsed header: Password:visible-in-replies\n");
    EXPECT_EQ(reply.message.headers.at("Password"), "visible-in-replies");
}

// Masking concerns the trace alone: the message must hold the real password, as it is what a login
// would compare. Of two headers with the same name the first one stands.
TEST(MessageParser, StoredPasswordIsUnchangedAndDuplicatesKeepTheFirst) {
    test::CoutCapture quiet;
    ParserHarness h(true);
    h.Feed("LOGIN team ARENIKA/1.0\nPassword: hunter2\nPassword: other\n\n", false);
    EXPECT_EQ(h.message.headers.at("Password"), "hunter2");
}

}  // namespace
}  // namespace kelvara
