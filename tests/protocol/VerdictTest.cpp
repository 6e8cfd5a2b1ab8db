#include <gtest/gtest.h>

#include <string>

#include "protocol/ReplyCode.h"
#include "protocol/Verdict.h"

namespace kelvara {
namespace {

// What each result means for the standings, the history and the exit code of a submit:
// the one table those places read.
TEST(Verdict, WhatEachResultMeans) {
    struct Case {
        const char* result;  // as the server wrote it
        const char* test;
        const char* name;
        bool known;
        bool accepted;
        bool countsAsTry;
        const char* described;
    };
    const Case cases[] = {
        {"0", "", "OK", true, true, false, "OK"},
        {"1", "2", "Comppilation error", true, false, false, "Comppilation error"},
        {"2", "5", "Time limit exceeded", true, false, true, "Time limit exceeded on test 5"},
        {"3", "1", "Security violation", true, false, true, "Security violation on test 1"},
        {"4", "", "Runtime error", true, false, true, "Runtime error on test "},
        {"5", "3", "Presentation error", true, false, true, "Presentation error on test 3"},
        {"6", "12", "Wrong answer", true, false, true, "Wrong answer on test 12"},
        // Read as the protocol reads a number: blanks, a sign, the leading digits.
        {" +6x", "1", "Wrong answer", true, false, true, "Wrong answer on test 1"},
        {"", "1", "OK", true, true, false, "OK"},
        // Unknown results are named as sent and cost a try, as any rejection does.
        {"7", "1", "Unknown result 7", false, false, true, "Unknown result 7"},
        {"-1", "1", "Unknown result -1", false, false, true, "Unknown result -1"},
        {"99999999999", "1", "Unknown result 99999999999", false, false, true,
         "Unknown result 99999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.result + "\"");
        const Verdict verdict(c.result, c.test);
        EXPECT_EQ(verdict.Name(), c.name);
        EXPECT_EQ(verdict.IsKnown(), c.known);
        EXPECT_EQ(verdict.IsAccepted(), c.accepted);
        EXPECT_EQ(verdict.CountsAsTry(), c.countsAsTry);
        EXPECT_EQ(verdict.Describe(" on test "), c.described);
        EXPECT_EQ(verdict.ResultText(), c.result);
    }
    // A server's own verdict writes its number as the wire carries it.
    const Verdict decided(Verdict::Result::WrongAnswer, "4");
    EXPECT_EQ(decided.ResultText(), "6");
    EXPECT_EQ(decided.TestNumber(), "4");
    EXPECT_EQ(ResultName(9), "Unknown result 9");
}

TEST(ReplyCode, EveryCodeReadsBackAndNothingElseReadsAsOne) {
    for (unsigned value = 0; value < 1000; ++value) {
        const auto code = static_cast<ReplyCode>(value);
        char text[4];
        std::snprintf(text, sizeof text, "%03u", value);
        const std::optional<ReplyCode> read = ReadReplyCode(text);
        if (read) {
            EXPECT_EQ(*read, code);
            EXPECT_EQ(CodeText(*read), text);
        }
    }
    EXPECT_EQ(ReadReplyCode("202"), ReplyCode::Verdict);
    EXPECT_EQ(CodeText(ReplyCode::WaitForStart), "100");
    for (const char* text : {"", "20", "2020", "+20", " 202", "202 ", "abc", "999", "203"}) {
        EXPECT_EQ(ReadReplyCode(text), std::nullopt) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace kelvara
