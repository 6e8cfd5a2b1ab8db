/*
 * Checks how source text is coloured and how a language or compiler is chosen from names. The
 * scanner works line by line and passes an integer state on, so the first table gives the state
 * before and after a line as well as its coloured spans. The other tables map file names to
 * languages, file names to a place in a compiler list, and compilers to languages. A missing
 * answer is a null pointer for a language and -1 for a compiler.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res/Languages.h"

namespace kelvara {
namespace {

// Short names for the token kinds, so that a row of the scan table fits on a line.
constexpr TokenKind K = TokenKind::Keyword;
constexpr TokenKind C = TokenKind::Comment;
constexpr TokenKind S = TokenKind::String;
constexpr TokenKind N = TokenKind::Number;
constexpr TokenKind P = TokenKind::Preprocessor;

// One line to scan, with the state it starts in and the spans and state it must give.
struct ScanCase {
    const char* language;
    std::u16string line;
    int stateIn;
    std::vector<TokenSpan> spans;
    int stateOut;
};

// States: 0 plain; 1 and 2 inside the first and second block comment of the language;
// 100 and 101 inside a """ or a ''' string.
const ScanCase kScanCases[] = {
    {"C++", u"int main() { return 0; }", 0, {{0, 3, K}, {13, 6, K}, {20, 1, N}}, 0},
    {"C++", u"  #include <cstdio>  // io", 0, {{2, 24, P}}, 0},
    {"C++", u"x = a#b;", 0, {}, 0},
    {"C++", u"s = \"a \\\" // b\"; // c", 0, {{4, 11, S}, {17, 4, C}}, 0},
    {"C++", u"'\\'' + 0x1Fu + 1.5e3 + .5", 0, {{0, 4, S}, {7, 5, N}, {15, 5, N}, {23, 2, N}}, 0},
    {"C++", u"a /* b */ c /* d", 0, {{2, 7, C}, {12, 4, C}}, 1},
    {"C++", u"still */ if", 1, {{0, 8, C}, {9, 2, K}}, 0},
    {"C++", u"whole line in a comment", 1, {{0, 23, C}}, 1},
    {"C++", u"", 1, {}, 1},
    {"C++", u"\"unterminated", 0, {{0, 13, S}}, 0},
    {"C++", u"my_int intx nullptr", 0, {{12, 7, K}}, 0},
    {"C", u"nullptr bool", 0, {{8, 4, K}}, 0},
    {"Java", u"public class A { // x", 0, {{0, 6, K}, {7, 5, K}, {17, 4, C}}, 0},
    {"Java", u"#import a directive", 0, {{1, 6, K}}, 0},
    {"Pascal",
     u"BEGIN WriteLn('it''s'); End.",
     0,
     {{0, 5, K}, {6, 7, K}, {14, 7, S}, {24, 3, K}},
     0},
    {"Pascal", u"{ one } (* two", 0, {{0, 7, C}, {8, 6, C}}, 2},
    {"Pascal", u"*) x { y", 2, {{0, 2, C}, {5, 3, C}}, 1},
    {"Pascal", u"s := 'a\\'; // c", 0, {{5, 4, S}, {11, 4, C}}, 0},
    {"Python", u"def f(x): return x # done", 0, {{0, 3, K}, {10, 6, K}, {19, 6, C}}, 0},
    {"Python", u"s = \"\"\"doc", 0, {{4, 6, S}}, 100},
    {"Python", u"more ''' \"\"\" x = 1", 100, {{0, 12, S}, {17, 1, N}}, 0},
    {"Python", u"a = '''x''' + 'y'", 0, {{4, 7, S}, {14, 3, S}}, 0},
    {"Python", u"None True self", 0, {{0, 4, K}, {5, 4, K}}, 0},
    {"Python", u"имя = 'знач' # п", 0, {{6, 6, S}, {13, 3, C}}, 0},
};

// Runs single lines, so a construct over several lines is tested by handing in the state its first
// line would leave. An open block comment or triple-quoted string carries over, while an
// unterminated C++ string ends with its line and gives state 0.
TEST(Languages, ScanLineColoursEachKindAndCarriesTheStateOn) {
    for (const ScanCase& c : kScanCases) {
        SCOPED_TRACE(std::string(c.language) + ": " +
                     std::string(c.line.begin(), c.line.end()));  // ASCII shown; enough to find it
        const Language* language = LanguageNamed(c.language);
        // Stops the test on an unknown name, because the pointer is dereferenced below.
        ASSERT_NE(language, nullptr);
        // ScanLine reads this as the state at the start of the line and overwrites it with the
        // state at the end, hence a copy of the row's value.
        int state = c.stateIn;
        const std::vector<TokenSpan> spans = ScanLine(*language, c.line, state);
        // The loop indexes both lists with the same i, so a different number of spans must stop
        // the test here.
        ASSERT_EQ(spans.size(), c.spans.size());
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].start, c.spans[i].start) << "span " << i;
            EXPECT_EQ(spans[i].length, c.spans[i].length) << "span " << i;
            EXPECT_EQ(spans[i].kind, c.spans[i].kind) << "span " << i;
        }
        EXPECT_EQ(state, c.stateOut);
    }
}

// The extension decides, whatever its case, and it is taken from the last part of the path:
// "dir.cpp/readme" has none. A name that is nothing but ".py" has none either, and "a.h" counts as
// C.
TEST(Languages, TheFileNameChoosesTheLanguage) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.cpp", "C++"},      {"/x/y/A.CC", "C++"},  {"a.c", "C"},
        {"a.h", "C"},          {"Main.java", "Java"}, {"sol.PAS", "Pascal"},
        {"sol.dpr", "Pascal"}, {"s.py", "Python"},    {"dir.cpp/readme", nullptr},
        {"noext", nullptr},    {".py", nullptr},      {"a.txt", nullptr},
        {"", nullptr},
    };
    for (const auto& [file, name] : cases) {
        SCOPED_TRACE(file);
        const Language* language = LanguageOfFile(file);
        if (name == nullptr) {
            EXPECT_EQ(language, nullptr);
        } else {
            ASSERT_NE(language, nullptr);
            // Compares the characters; comparing the two pointers would test addresses.
            EXPECT_STREQ(language->name, name);
        }
    }
}

TEST(Languages, TheCompilerIsGuessedFromTheFileName) {
    // The sole GNU entry is a C++ compiler, so it is the guess for "a.c" as well as for "a.cpp".
    const CompilerList demo = {
        {"gcc", "GNU C++ 12"}, {"fpc", "Free Pascal 3.2"}, {"py", "Python 3.11"}};
    // Here C has an entry of its own, so "a.c" gives index 1 rather than 0. For Python the guess
    // is CPython at index 4, although PyPy stands before it at 3.
    const CompilerList many = {{"g++", "GNU G++ 13"},   {"gnu-c", "GNU C 13"},
                               {"java", "OpenJDK 17"},  {"pypy", "PyPy 3"},
                               {"cpy", "CPython 3.11"}, {"delphi", "Delphi 7"}};
    struct GuessCase {
        const CompilerList* compilers;
        const char* file;
        // Index into the list, or -1 if no entry suits the file.
        int expected;
    };
    const GuessCase cases[] = {
        {&demo, "a.cpp", 0},   {&demo, "a.c", 0},    {&demo, "a.pas", 1}, {&demo, "a.py", 2},
        {&demo, "A.java", -1}, {&demo, "a.txt", -1}, {&demo, "", -1},     {&many, "a.cpp", 0},
        {&many, "a.c", 1},     {&many, "A.java", 2}, {&many, "a.py", 4},  {&many, "a.pas", 5},
    };
    for (const GuessCase& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(GuessCompiler(*c.compilers, c.file), c.expected);
    }
}

// Goes the opposite way from the guess above: from a list entry to a language. An entry that
// matches no known language, or is empty, gives a null pointer.
TEST(Languages, TheCompilerTellsTheLanguageOfASolution) {
    const std::pair<CompilerInfo, const char*> cases[] = {
        {{"gcc", "GNU C++ 12"}, "C++"},  // "gcc" would do for C, "c++" is surer
        {{"gnu-c", "GNU C 13"}, "C"},      {{"fpc", "Free Pascal 3.2"}, "Pascal"},
        {{"py", "Python 3.11"}, "Python"}, {{"java", "OpenJDK 17"}, "Java"},
        {{"rust", "rustc 1.75"}, nullptr}, {{"", ""}, nullptr},
    };
    for (const auto& [compiler, name] : cases) {
        SCOPED_TRACE(compiler.compilerName);
        const Language* language = LanguageOfCompiler(compiler);
        if (name == nullptr) {
            EXPECT_EQ(language, nullptr);
        } else {
            ASSERT_NE(language, nullptr);
            EXPECT_STREQ(language->name, name);
        }
    }
}

}  // namespace
}  // namespace kelvara
