#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/SocketReader.h"
#include "support/SocketPair.h"

namespace kelvara {
namespace {

// Far above anything these cases write, so that only the bound's own test meets it.
constexpr std::int64_t kRoomy = std::int64_t{1} << 30;

// One step of a reader script: bytes the peer writes (or the peer closing), then one
// read and everything the reader must report afterwards.
enum class Op { Until, UntilOrEnd, Exact, Discard };
struct Step {
    const char* write;  // nullptr: write nothing
    bool closePeer;
    Op op;
    unsigned count;  // for Exact
    int result;
    const char* out;  // expected `out`; "-" means "left as passed"
    bool incomplete;
    bool connected;
    int available;
};

struct ReaderCase {
    const char* name;
    std::vector<Step> steps;
};

const char* const kUntouched = "-";

const std::vector<ReaderCase> kReaderCases = {
    {"line split across two receives",
     {{"hel", false, Op::Until, 0, 0, kUntouched, true, true, 3},
      {"lo\nnext", false, Op::Until, 0, 5, "hello", false, true, 4}}},
    {"delimiter is the last byte of a chunk",
     {{"a\n", false, Op::Until, 0, 1, "a", false, true, 0},
      {"b\n", false, Op::Until, 0, 1, "b", false, true, 0}}},
    {"two lines in one receive",
     {{"one\ntwo\n", false, Op::Until, 0, 3, "one", false, true, 4},
      {nullptr, false, Op::Until, 0, 3, "two", false, true, 0}}},
    {"CR stays, empty line is complete",
     {{"\r\n\n", false, Op::Until, 0, 1, "\r", false, true, 1},
      {nullptr, false, Op::Until, 0, 0, "", false, true, 0}}},
    {"nothing arrived yet",
     {{nullptr, false, Op::Until, 0, 0, kUntouched, true, true, 0},
      {nullptr, false, Op::UntilOrEnd, 0, 0, kUntouched, true, true, 0},
      {nullptr, false, Op::Exact, 1, 0, kUntouched, true, true, 0},
      {nullptr, false, Op::Exact, 0, 0, "", false, true, 0}}},
    {"line then peer closes",
     {{"bye\n", true, Op::Until, 0, 3, "bye", false, false, 0},
      {nullptr, false, Op::Until, 0, 0, kUntouched, true, false, 0}}},
    {"bytes received before the close stay readable",
     {{"partial", true, Op::Until, 0, 0, kUntouched, true, false, 7},
      {nullptr, false, Op::UntilOrEnd, 0, 7, "partial", false, false, 0}}},
    {"exact one byte short, then complete",
     {{"abcd", false, Op::Exact, 5, 0, kUntouched, true, true, 4},
      {"e", false, Op::Exact, 5, 5, "abcde", false, true, 0}}},
    {"exact across many chunks",
     {{"12", false, Op::Exact, 6, 0, kUntouched, true, true, 2},
      {"34", false, Op::Exact, 6, 0, kUntouched, true, true, 4},
      {"5678", false, Op::Exact, 6, 6, "123456", false, true, 2},
      {nullptr, false, Op::Until, 0, 0, kUntouched, true, true, 2}}},
    {"until-or-end takes everything",
     {{"no newline", false, Op::UntilOrEnd, 0, 10, "no newline", false, true, 0}}},
    {"discard then only newer bytes",
     {{"old stuff", false, Op::Discard, 0, 0, kUntouched, false, true, 0},
      {"new\n", false, Op::Until, 0, 3, "new", false, true, 0}}},
};

void RunStep(test::SocketPair& pair, SocketReader& reader, const Step& step, std::size_t index) {
    SCOPED_TRACE("step " + std::to_string(index));
    if (step.write != nullptr) pair.Write(step.write);
    if (step.closePeer) pair.CloseFar();
    std::string out = kUntouched;
    int result = 0;
    switch (step.op) {
        case Op::Until:
            result = reader.ReadUntil(out, '\n');
            break;
        case Op::UntilOrEnd:
            result = reader.ReadUntilOrEnd(out, '\n');
            break;
        case Op::Exact:
            result = reader.ReadExact(out, step.count);
            break;
        case Op::Discard:
            reader.ReadExact(out, 0);  // a fill, so that the bytes are buffered
            out = kUntouched;
            reader.Discard();
            break;
    }
    EXPECT_EQ(result, step.result);
    EXPECT_EQ(out, step.out);
    EXPECT_EQ(reader.IsIncomplete(), step.incomplete);
    EXPECT_EQ(reader.IsConnected(), step.connected);
    EXPECT_EQ(reader.Available(), step.available);
}

TEST(SocketReader, SplitPointsAndFlags) {
    for (const auto& c : kReaderCases) {
        SCOPED_TRACE(c.name);
        test::SocketPair pair;
        SocketReader reader(pair.near.get(), 1 << 20, kRoomy);
        for (std::size_t i = 0; i < c.steps.size(); ++i) RunStep(pair, reader, c.steps[i], i);
    }
}

TEST(SocketReader, SmallCapacityStillDrainsTheSocketInOneFill) {
    test::SocketPair pair;
    SocketReader reader(pair.near.get(), 3, kRoomy);  // many chunks of 3 bytes
    pair.Write("abcdefghij\nrest");
    std::string out;
    EXPECT_EQ(reader.ReadUntil(out, '\n'), 10);
    EXPECT_EQ(out, "abcdefghij");
    EXPECT_EQ(reader.Available(), 4);
    char buffer[2];
    // Buffer form: bytes beyond the buffer's size are consumed and lost.
    EXPECT_EQ(reader.ReadExact(buffer, 2, 4), 2);
    EXPECT_EQ(std::string(buffer, 2), "re");
    EXPECT_EQ(reader.Available(), 0);
}

TEST(SocketReader, ConsumedBytesAreReleasedAndOverLongInputIsBoundedByTheCaller) {
    test::SocketPair pair;
    SocketReader reader(pair.near.get(), 1 << 20, kRoomy);
    std::string out;
    // Many lines through one reader: Available never grows beyond what is unread.
    for (int round = 0; round < 200; ++round) {
        pair.Write(std::string(1000, 'x') + "\n");
        ASSERT_EQ(reader.ReadUntil(out, '\n'), 1000);
        ASSERT_EQ(reader.Available(), 0);
    }
    // Destroying a reader that still holds chunks leaves the socket open.
    {
        SocketReader holder(pair.near.get(), 16, kRoomy);
        pair.Write("left over");
        holder.ReadUntil(out, '\n');
        EXPECT_EQ(holder.Available(), 9);
    }
    EXPECT_TRUE(pair.near->IsValid());
    pair.Write("\n");
    SocketReader after(pair.near.get(), 16, kRoomy);
    EXPECT_EQ(after.ReadUntil(out, '\n'), 0);
    EXPECT_FALSE(after.IsIncomplete());
}

TEST(SocketReader, HoldsAtMostMaxUnreadBytesAndLosesNothing) {
    constexpr std::int64_t kMax = 4096;
    test::SocketPair pair;
    SocketReader reader(pair.near.get(), 1000, kMax);
    std::string out;
    {
        // Numbered lines, several times the bound: each arrives whole and in order.
        std::string lines;
        for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i) + "\n";
        test::Flood flood(*pair.far, lines, lines.size());
        for (int expected = 0; expected < 20000;) {
            if (reader.ReadUntil(out, '\n') == 0 && reader.IsIncomplete()) {
                ASSERT_LE(reader.Available(), kMax);
                std::this_thread::yield();
                continue;
            }
            ASSERT_LE(reader.Available(), kMax);
            ASSERT_EQ(out, "line " + std::to_string(expected));
            ++expected;
        }
    }
    {
        // A line that never ends: the reader fills up to the bound and stops taking.
        constexpr std::size_t kEndless = 1 << 20;
        test::Flood flood(*pair.far, std::string(1 << 14, 'x'), kEndless);
        std::size_t taken = 0;
        while (taken < kEndless) {
            reader.ReadUntil(out, '\n');
            ASSERT_TRUE(reader.IsIncomplete());
            ASSERT_LE(reader.Available(), kMax);
            if (reader.Available() == kMax) {
                taken += static_cast<std::size_t>(reader.ReadUntilOrEnd(out, '\n'));
                ASSERT_EQ(out, std::string(kMax, 'x'));
            }
        }
        EXPECT_EQ(taken, kEndless);
    }
}

// One byte per receive must cost one byte, not a block and its bookkeeping: what the
// reader holds stays within its bound plus two blocks however the bytes arrive.
TEST(SocketReader, WhatItHoldsIsBoundedWhateverTheSizeOfEachReceive) {
    struct Case {
        const char* name;
        std::size_t piece;  // bytes per write, each read before the next is written
        std::size_t total;
        std::int64_t maxUnread;
    };
    const Case cases[] = {
        {"one byte at a time", 1, 40000, 64 * 1024},
        {"just over half a block", SocketReader::kChunkBytes / 2 + 1, 200000, 256 * 1024},
        {"a block and one byte", SocketReader::kChunkBytes + 1, 200000, 256 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SocketPair pair;
        SocketReader reader(pair.near.get(), 1 << 20, c.maxUnread);
        std::string out;
        const std::string piece(c.piece, 'x');
        std::size_t expected = 0;  // unread bytes once the last write has arrived
        for (std::size_t sent = 0; sent < c.total; sent += c.piece) {
            if (expected + c.piece > static_cast<std::size_t>(c.maxUnread)) {
                expected -= static_cast<std::size_t>(reader.ReadUntilOrEnd(out, '\n'));
            }
            pair.Write(piece);
            expected += c.piece;
            // Wait for this write alone, so that each receive takes exactly one write.
            while (static_cast<std::size_t>(reader.Available()) < expected) {
                ASSERT_EQ(reader.ReadUntil(out, '\n'), 0);
            }
            ASSERT_LE(reader.HeldBytes(), reader.Available() + 2 * (SocketReader::kChunkBytes + 64))
                << "after " << sent + c.piece << " bytes";
        }
        reader.ReadUntilOrEnd(out, '\n');
        EXPECT_EQ(reader.HeldBytes(), 0) << "nothing unread, nothing held";
    }
}

}  // namespace
}  // namespace kelvara
