#include "client/LocalTests.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvara {
namespace {

// A compilation error says why when the compiler's own lines, shown above it, do not:
// the contestant sees a forbidden call or a time limit, not a bare "Compilation error".
TEST(LocalTests, ACompilationErrorSaysWhyWhereTheCompilerDoesNot) {
    struct Case {
        const char* name;
        const char* reason;
        const char* output;
        const char* summary;
    };
    const Case cases[] = {
        {"the compiler's first error line", "sum.cpp:2:10: error: 'x' was not declared",
         "/box/sum.cpp:2:10: error: 'x' was not declared\n", "Compilation error"},
        {"a forbidden call", "The compiler made a forbidden system call (unshare)", "",
         "Compilation error: The compiler made a forbidden system call (unshare)"},
        {"the compile's time", "Compilation took longer than 60 s", "In file included...\n",
         "Compilation error: Compilation took longer than 60 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalTestSummary summary;
        summary.judgement.outcome = judge::Outcome::CompilationError;
        summary.judgement.reason = c.reason;
        summary.judgement.compilerOutput = c.output;
        EXPECT_EQ(SummaryText(summary), c.summary);
    }
}

}  // namespace
}  // namespace kelvara
