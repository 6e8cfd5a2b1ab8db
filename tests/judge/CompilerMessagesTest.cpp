#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "judge/CompilerMessages.h"

namespace kelvara::judge {
namespace {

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

TEST(CompilerMessages, EachLineWithThePlaceItNames) {
    for (const MessageCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadCompilerMessages(c.output, c.sourceName), c.messages);
    }
}

}  // namespace
}  // namespace kelvara::judge
