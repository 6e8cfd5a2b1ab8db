/*
 * Compares program output with a stored answer under flags written as text. ParseValidatorFlags
 * turns the text into a ValidatorFlags, which CompareOutput then takes to give an outcome, a
 * reason and the offsets of the difference. Apart from the table of outcomes, the tests pin down
 * what a reason may reveal and which flag texts the parser must refuse.
 */
#include <gtest/gtest.h>

#include <string>

#include "judge/DefaultValidator.h"

namespace kelvara::judge {
namespace {

struct Case {
    const char* name;
    const char* flags;
    std::string output;
    std::string answer;
    Outcome outcome;
};

TEST(DefaultValidator, ComparesAsTheProblemFormatSays) {
    // A float_tolerance is met by either measure: 1000000.5 against 1000000 is 0.5 off, far over
    // 1e-6 absolutely, but relatively 1e-6 allows about 1, so it passes, and fails once
    // float_absolute_tolerance stands alone. 1.00001 against 1 is 1e-5 off and fails both. A wrong
    // token outweighs wrong spacing: "1  3" against "1 2" is WrongAnswer, not PresentationError.
    const Case cases[] = {
        {"same", "", "3\n", "3\n", Outcome::Ok},
        {"spacing is free by default", "", "1   2\n\n", "1 2\n", Outcome::Ok},
        {"no final newline", "", "1 2", "1 2\n", Outcome::Ok},
        {"another token", "", "1 3\n", "1 2\n", Outcome::WrongAnswer},
        {"a token missing", "", "1\n", "1 2\n", Outcome::WrongAnswer},
        {"a token too many", "", "1 2 3\n", "1 2\n", Outcome::WrongAnswer},
        {"empty output", "", "", "1\n", Outcome::WrongAnswer},
        {"both empty", "", "\n", "", Outcome::Ok},
        {"case is free by default", "", "Yes\n", "YES\n", Outcome::Ok},
        {"case_sensitive", "case_sensitive", "Yes\n", "YES\n", Outcome::WrongAnswer},
        {"space_change_sensitive, same", "space_change_sensitive", "1 2\n", "1 2\n", Outcome::Ok},
        {"space_change_sensitive, two spaces", "space_change_sensitive", "1  2\n", "1 2\n",
         Outcome::PresentationError},
        {"space_change_sensitive, no newline", "space_change_sensitive", "1 2", "1 2\n",
         Outcome::PresentationError},
        {"space_change_sensitive, and a wrong token", "space_change_sensitive", "1  3\n", "1 2\n",
         Outcome::WrongAnswer},
        {"numbers as text without a tolerance", "", "1.0\n", "1\n", Outcome::WrongAnswer},
        {"float_tolerance, absolute", "float_tolerance 1e-6", "1.0000005\n", "1\n", Outcome::Ok},
        {"float_tolerance, relative", "float_tolerance 1e-6", "1000000.5\n", "1000000\n",
         Outcome::Ok},
        {"float_tolerance, too far", "float_tolerance 1e-6", "1.00001\n", "1\n",
         Outcome::WrongAnswer},
        {"float_absolute_tolerance only", "float_absolute_tolerance 1e-6", "1000000.5\n",
         "1000000\n", Outcome::WrongAnswer},
        {"float_relative_tolerance only", "float_relative_tolerance 1e-6", "1000000.5\n",
         "1000000\n", Outcome::Ok},
        {"a word where a number is due", "float_tolerance 0.1", "one\n", "1\n",
         Outcome::WrongAnswer},
        {"nan is never near", "float_tolerance 10", "nan\n", "1\n", Outcome::WrongAnswer},
        {"words beside numbers", "float_tolerance 0.1", "x 1.05\n", "X 1\n", Outcome::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so a tolerance or a sensitivity set by one row cannot leak into
        // the next.
        ValidatorFlags flags;
        std::string error;
        // Comparing under flags that failed to parse would mean nothing, so this assertion ends
        // the whole test and prints the parser's error.
        ASSERT_TRUE(ParseValidatorFlags(c.flags, flags, error)) << error;
        const Comparison compared = CompareOutput(c.output, c.answer, flags);
        EXPECT_EQ(compared.outcome, c.outcome);
        // A PresentationError needs a reason too, not just a WrongAnswer.
        if (c.outcome != Outcome::Ok) {
            EXPECT_FALSE(compared.reason.empty());
        }
    }
}

// The exact match on the reason keeps both tokens out of it. Tokens are counted from 1 but offsets
// from 0: "1 2 " takes four characters, so the third token starts at 4 in both texts.
TEST(DefaultValidator, AReasonSaysWhereNeverWhat) {
    ValidatorFlags flags;
    const Comparison compared = CompareOutput("1 2 secret-guess\n", "1 2 secret-answer\n", flags);
    EXPECT_EQ(compared.outcome, Outcome::WrongAnswer);
    EXPECT_EQ(compared.reason, "Token 3 differs from the answer");
    EXPECT_EQ(compared.outputOffset, 4u);
    EXPECT_EQ(compared.answerOffset, 4u);
}

TEST(DefaultValidator, FlagsItDoesNotKnowAreRefused) {
    // In turn: a misspelt name, a tolerance without its number, one that is not a number, and a
    // negative one.
    for (const char* flags :
         {"case_sensitiv", "float_tolerance", "float_tolerance x", "float_tolerance -1"}) {
        SCOPED_TRACE(flags);
        ValidatorFlags read;
        std::string error;
        EXPECT_FALSE(ParseValidatorFlags(flags, read, error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace kelvara::judge
