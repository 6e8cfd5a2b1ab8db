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
    EXPECT_EQ(ResultName(9), "Unknown result 9");
}

TEST(ReplyCode, TheWireCarriesThreeDigits) {
    EXPECT_EQ(CodeText(ReplyCode::Verdict), "202");
    EXPECT_EQ(CodeText(ReplyCode::WaitForStart), "100");
}

}  // namespace
}  // namespace kelvara
