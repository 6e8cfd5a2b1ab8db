/*
 * Feeds raw compiler output to ReadCompilerMessages and compares the whole returned list, order
 * included, with the expected one. An expected message is the text of one output line followed by
 * the line and column it names for the source file, with 0 for a number the text does not give.
 * One test passes the output and the source's name; the other adds a third argument, the name to
 * show, and expects it in the texts while the numbers stay as the compiler gave them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "judge/CompilerMessages.h"

namespace kelvara::judge {
namespace {

// The expected texts are not plain copies of output: "/box/" in front of the source's name is
// dropped, line ends go, "\r\n" included, and an empty line yields no message, as after the
// stl_vector.h note.
struct MessageCase {
    const char* name;
    const char* sourceName;
    std::string output;
    std::vector<CompilerMessage> messages;
};

// Each compiler's own words, as Debian's compilers print them in the sandbox.
const MessageCase kCases[] = {
    {"g++ with line and column",
     "solution.cpp",
     "/box/solution.cpp: In function 'int main()':\n"
     "/box/solution.cpp:3:12: error: 'x' was not declared in this scope\n"
     "    3 |     return x;\n",
     {{"solution.cpp: In function 'int main()':", 0, 0},
      {"solution.cpp:3:12: error: 'x' was not declared in this scope", 3, 12},
      {"    3 |     return x;", 0, 0}}},
    {"a line without a column",
     "Main.java",
     "/box/Main.java:7: error: ';' expected\n",
     {{"Main.java:7: error: ';' expected", 7, 0}}},
    {"fpc's parentheses",
     "solution.pas",
     "solution.pas(12,5) Fatal: Syntax error, \"BEGIN\" expected\nFatal: Compilation aborted\n",
     {{"solution.pas(12,5) Fatal: Syntax error, \"BEGIN\" expected", 12, 5},
      {"Fatal: Compilation aborted", 0, 0}}},
    {"python3's traceback form",
     "solution.py",
     "  File \"/box/solution.py\", line 2\n    if a\n        ^\nSyntaxError: expected ':'\n",
     {{"  File \"solution.py\", line 2", 2, 0},
      {"    if a", 0, 0},
      {"        ^", 0, 0},
      {"SyntaxError: expected ':'", 0, 0}}},
    {"python3's short form",
     "solution.py",
     "Sorry: IndentationError: unexpected indent (solution.py, line 4)\r\n",
     {{"Sorry: IndentationError: unexpected indent (solution.py, line 4)", 4, 0}}},
    {"another file's place is not the source's",
     "solution.cpp",
     "/usr/include/c++/12/bits/stl_vector.h:100:3: note: candidate\n\n",
     {{"/usr/include/c++/12/bits/stl_vector.h:100:3: note: candidate", 0, 0}}},
    {"a name followed by no number",
     "solution.cpp",
     "solution.cpp: error: bad\n",
     {{"solution.cpp: error: bad", 0, 0}}},
    {"the source's name later on the line",
     "solution.cpp",
     "In file included from solution.cpp:1:\n",
     {{"In file included from solution.cpp:1:", 1, 0}}},
};

// A place counts when it follows the row's own sourceName, so the 100:3 after stl_vector.h gives
// 0, 0, while "solution.cpp:1:" further along a line gives 1, 0.
TEST(CompilerMessages, EachLineWithThePlaceItNames) {
    for (const MessageCase& c : kCases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadCompilerMessages(c.output, c.sourceName), c.messages);
    }
}

// Named as the contestant's file: each of the forms above, and the sandbox's name only
// where it stands alone.
TEST(CompilerMessages, TheLinesNameTheContestantsFile) {
    struct Case {
        const char* name;
        const char* sourceName;
        // Put into the text as it stands, so a path with a folder and a space is allowed, as in
        // "src/a b.cpp".
        const char* shownName;
        std::string output;
        std::vector<CompilerMessage> messages;
    };
    // In the last row both names are replaced, but the message carries the first place, 1, not 2.
    // Where a longer name merely contains the sandbox's, the number after it is not read either,
    // hence 0, 0 for "solution.cppx:1".
    const Case cases[] = {
        {"g++",
         "solution.cpp",
         "product.cpp",
         "/box/solution.cpp: In function 'int main()':\n"
         "/box/solution.cpp:10:43: error: 'x' was not declared in this scope\n",
         {{"product.cpp: In function 'int main()':", 0, 0},
          {"product.cpp:10:43: error: 'x' was not declared in this scope", 10, 43}}},
        {"a path as the terminal was given it",
         "solution.cpp",
         "src/a b.cpp",
         "solution.cpp:2:1: error: bad\n",
         {{"src/a b.cpp:2:1: error: bad", 2, 1}}},
        {"fpc",
         "solution.pas",
         "maze.pas",
         "solution.pas(12,5) Fatal: Syntax error\n",
         {{"maze.pas(12,5) Fatal: Syntax error", 12, 5}}},
        {"python3",
         "solution.py",
         "sum.py",
         "  File \"/box/solution.py\", line 2\n",
         {{"  File \"sum.py\", line 2", 2, 0}}},
        {"a longer name that holds the sandbox's is left",
         "solution.cpp",
         "product.cpp",
         "my_solution.cpp.orig:1: note\nsolution.cppx:1: note\n",
         {{"my_solution.cpp.orig:1: note", 0, 0}, {"solution.cppx:1: note", 0, 0}}},
        {"every place on a line",
         "solution.cpp",
         "p.cpp",
         "In file included from solution.cpp:1, solution.cpp:2:\n",
         {{"In file included from p.cpp:1, p.cpp:2:", 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadCompilerMessages(c.output, c.sourceName, c.shownName), c.messages);
    }
}

}  // namespace
}  // namespace kelvara::judge
