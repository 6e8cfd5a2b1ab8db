/*
 * Tells which programming language a file or a compiler belongs to, and splits source lines into
 * spans for highlighting. One constant table describes the languages, and the lookups return
 * pointers into it or positions in the caller's compiler list. The scanner reads the same table,
 * so a new language is mostly a new row. Lines have to be scanned in order from the first, each
 * call receiving the state that the previous one left, because comments and long strings can run
 * over line ends. Compilers are matched by ranked hint words, where an earlier hint counts as
 * surer.
 */
#include "res/Languages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <unordered_set>

namespace kelvara {
namespace {

// Extensions are written in lower case and without the dot, because LanguageOfFile lowers the
// file's extension and compares only what follows the last dot. Each extension belongs to one
// list; if two lists held it, the language earlier in kLanguages would win. A header ending in "h"
// therefore counts as C.
constexpr const char* kCExtensions[] = {"c", "h"};
constexpr const char* kCppExtensions[] = {"cpp", "cc", "cxx", "c++", "hpp", "hh", "hxx"};
constexpr const char* kPascalExtensions[] = {"pas", "pp", "dpr", "lpr", "inc"};
constexpr const char* kPythonExtensions[] = {"py", "pyw"};
constexpr const char* kJavaExtensions[] = {"java"};

// The order is a ranking: SurestHint returns a hint's index, and the smaller index wins. Hints are
// compared with whole words from CompilerWords, so they must be lower case and hold only letters,
// digits, "+" and "#". "gcc" is at index 4 here and 7 for C++, so a compiler known only as "gcc"
// is taken as C.
constexpr const char* kCHints[] = {"c", "c11", "c17", "c99", "gcc", "clang"};
// Since "+" does not end a word, "clang++" stays whole and does not match the C hint "clang".
constexpr const char* kCppHints[] = {"c++",   "g++",   "cpp",  "clang++",
                                     "c++17", "c++20", "msvc", "gcc"};
constexpr const char* kPascalHints[] = {"pascal", "fpc", "delphi", "pas", "dcc", "lazarus"};
// "python" and "python3" are both needed, as digits do not end a word: "Python 3" yields "python",
// but "Python3" yields "python3".
constexpr const char* kPythonHints[] = {"python", "python3", "cpython", "py", "pypy", "pypy3"};
// Whole words are compared, so a compiler called "JavaScript" does not match "java".
constexpr const char* kJavaHints[] = {"java", "javac", "jdk", "openjdk"};

// A macro, because one array cannot be spliced into another array's initializer; it lets the C and
// C++ lists share these words. It is undefined once both lists are made.
#define C_KEYWORDS                                                                           \
    "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", \
        "enum", "extern", "float", "for", "goto", "if", "inline", "int", "long", "register", \
        "restrict", "return", "short", "signed", "sizeof", "static", "struct", "switch",     \
        "typedef", "union", "unsigned", "void", "volatile", "while", "bool", "true", "false"

constexpr const char* kCKeywords[] = {C_KEYWORDS, "_Bool", "NULL"};
constexpr const char* kCppKeywords[] = {
    C_KEYWORDS,         "alignas",      "alignof",       "and",         "catch",      "class",
    "constexpr",        "consteval",    "constinit",     "concept",     "const_cast", "decltype",
    "delete",           "dynamic_cast", "explicit",      "export",      "final",      "friend",
    "mutable",          "namespace",    "new",           "noexcept",    "not",        "nullptr",
    "operator",         "or",           "override",      "private",     "protected",  "public",
    "reinterpret_cast", "requires",     "static_assert", "static_cast", "template",   "this",
    "thread_local",     "throw",        "try",           "typeid",      "typename",   "using",
    "virtual",          "wchar_t",      "char8_t",       "char16_t",    "char32_t",   "xor"};
#undef C_KEYWORDS
// Each entry must be a single identifier, since ScanLine looks up one whole word at a time.
constexpr const char* kJavaKeywords[] = {
    "abstract", "assert", "boolean",    "break",     "byte",       "case",      "catch",
    "char",     "class",  "const",      "continue",  "default",    "do",        "double",
    "else",     "enum",   "extends",    "final",     "finally",    "float",     "for",
    "goto",     "if",     "implements", "import",    "instanceof", "int",       "interface",
    "long",     "native", "new",        "package",   "private",    "protected", "public",
    "return",   "short",  "static",     "strictfp",  "super",      "switch",    "synchronized",
    "this",     "throw",  "throws",     "transient", "try",        "void",      "volatile",
    "while",    "var",    "record",     "true",      "false",      "null"};
// Lookup is by the word alone, so "match" and "case" are marked even where a program uses them as
// ordinary names. Capitals matter: "None" is found and "none" is not.
constexpr const char* kPythonKeywords[] = {
    "False",   "None",     "True",     "and",    "as",   "assert", "async",  "await",
    "break",   "class",    "continue", "def",    "del",  "elif",   "else",   "except",
    "finally", "for",      "from",     "global", "if",   "import", "in",     "is",
    "lambda",  "nonlocal", "not",      "or",     "pass", "raise",  "return", "try",
    "while",   "with",     "yield",    "match",  "case"};
// Entries must be lower case: ScanLine lowers a Pascal word before looking it up, so an entry with
// a capital would never match.
constexpr const char* kPascalKeywords[] = {"and",
                                           "array",
                                           "as",
                                           "asm",
                                           "begin",
                                           "boolean",
                                           "case",
                                           "char",
                                           "class",
                                           "const",
                                           "constructor",
                                           "destructor",
                                           "div",
                                           "do",
                                           "double",
                                           "downto",
                                           "else",
                                           "end",
                                           "except",
                                           "exit",
                                           "false",
                                           "file",
                                           "finally",
                                           "for",
                                           "function",
                                           "goto",
                                           "if",
                                           "implementation",
                                           "in",
                                           "inherited",
                                           "initialization",
                                           "int64",
                                           "integer",
                                           "interface",
                                           "is",
                                           "label",
                                           "longint",
                                           "mod",
                                           "nil",
                                           "not",
                                           "object",
                                           "of",
                                           "or",
                                           "out",
                                           "packed",
                                           "procedure",
                                           "program",
                                           "property",
                                           "raise",
                                           "read",
                                           "readln",
                                           "real",
                                           "record",
                                           "repeat",
                                           "set",
                                           "shl",
                                           "shr",
                                           "string",
                                           "then",
                                           "to",
                                           "true",
                                           "try",
                                           "type",
                                           "unit",
                                           "until",
                                           "uses",
                                           "var",
                                           "while",
                                           "with",
                                           "write",
                                           "writeln",
                                           "xor"};

// A pair's index becomes part of the scanner's state: an open pair k is stored as k + 1.
constexpr CommentPair kCComments[] = {{u"/*", u"*/"}};
// An open "{" is state 1 and an open "(*" is state 2, so each closes only with its own partner.
constexpr CommentPair kPascalComments[] = {{u"{", u"}"}, {u"(*", u"*)"}};

// Rows are filled by position, so the values must follow the order of Language's fields; the
// neighbouring flags are all bool, and swapping two would compile without a warning. The order of
// rows matters too, since ties between languages go to the earlier row. Python has no block
// comments, so its empty list makes the scanner skip that step.
constexpr Language kLanguages[] = {
    {"C", "c", kCExtensions, kCHints, kCKeywords, false, u"//", kCComments, u"\"'", true, false,
     true},
    {"C++", "cpp", kCppExtensions, kCppHints, kCppKeywords, false, u"//", kCComments, u"\"'", true,
     false, true},
    {"Pascal", "pascal", kPascalExtensions, kPascalHints, kPascalKeywords, true, u"//",
     kPascalComments, u"'", false, false, false},
    {"Python",
     "python3",
     kPythonExtensions,
     kPythonHints,
     kPythonKeywords,
     false,
     u"#",
     {},
     u"\"'",
     true,
     true,
     false},
    {"Java", "java", kJavaExtensions, kJavaHints, kJavaKeywords, false, u"//", kCComments, u"\"'",
     true, false, false},
};
// Taken from the table itself, so that the keyword sets grow along with it.
constexpr std::size_t kLanguageCount = sizeof kLanguages / sizeof kLanguages[0];

// States past the block comments: inside a long string of """ or of '''.
constexpr int kLongStringState = 100;
// The index is added to kLongStringState: 100 means inside """ and 101 inside '''. The loop over
// these in ScanLine runs to 2 and has to change with this table.
constexpr std::u16string_view kTripleQuotes[] = {u"\"\"\"", u"'''"};

// The cast to unsigned char is required: tolower is undefined for negative values other than EOF,
// and a char from 0x80 up may be negative.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Works by pointer distance, so `language` must be an element of kLanguages itself. A copy of a
// Language would give a meaningless index, which is why ScanLine has to be given a reference
// obtained from the lookups or from Languages().
std::size_t IndexOf(const Language& language) {
    return static_cast<std::size_t>(&language - kLanguages);
}

// The keywords as UTF-16, made once per language.
const std::unordered_set<std::u16string>& KeywordSet(const Language& language) {
    // The first call, for whichever language, builds the sets of all languages; later calls only
    // read them. C++ guarantees that initializing a local static is done once even if threads
    // arrive together.
    static const std::array<std::unordered_set<std::u16string>, kLanguageCount> sets = [] {
        std::array<std::unordered_set<std::u16string>, kLanguageCount> made;
        for (std::size_t i = 0; i < kLanguageCount; ++i) {
            for (const char* word : kLanguages[i].keywords) {
                // Widens char by char, which is correct for ASCII words only.
                made[i].insert(std::u16string(word, word + std::char_traits<char>::length(word)));
            }
        }
        return made;
    }();
    return sets[IndexOf(language)];
}

// Every unit from 0x80 up counts as a letter, including both halves of a surrogate pair, so a word
// in another alphabet stays in one piece and a keyword is not found inside it.
bool IsIdentifierStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
}

bool IsIdentifierPart(char16_t c) {
    return IsIdentifierStart(c) || (c >= u'0' && c <= u'9');
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// `at` may be at most the line's length, because substr throws beyond it. Near the end substr
// returns a shorter piece, which then fails to match. The check for an empty token keeps a
// language without a line comment from matching everywhere.
bool StartsAt(std::u16string_view line, std::size_t at, std::u16string_view token) {
    return !token.empty() && line.substr(at, token.size()) == token;
}

// The end of a one-line string opened by `quote` at `open`: past its closing quote, or
// the line's end when it has none.
std::size_t StringEnd(const Language& language, std::u16string_view line, std::size_t open) {
    const char16_t quote = line[open];
    std::size_t i = open + 1;
    while (i < line.size()) {
        // Steps over the escaped character as well, so in "a\"b" the middle quote does not close
        // the string. When the backslash is the last character, `i` ends up one past the line's
        // length, which is why the function returns line.size() and not `i`.
        if (language.backslashEscapes && line[i] == u'\\') {
            i += 2;
            continue;
        }
        // For Pascal's 'it''s' the quote at 3 is followed by another, so scanning resumes at 5,
        // and the quote at 6 closes the string with result 7.
        if (line[i] == quote) {
            // Pascal: a doubled quote is the quote itself.
            if (!language.backslashEscapes && i + 1 < line.size() && line[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return line.size();
}

// Finds `close` from `from`; past it, or npos.
std::size_t CloseEnd(std::u16string_view line, std::size_t from, std::u16string_view close) {
    // npos is returned untouched, since adding the closer's length to it would wrap around to a
    // small, valid-looking index.
    const std::size_t found = line.find(close, from);
    return found == std::u16string_view::npos ? found : found + close.size();
}

}  // namespace

std::span<const Language> Languages() {
    return kLanguages;
}

// Compares exactly, capitals included: "C++" is found and "c++" gives null.
const Language* LanguageNamed(std::string_view name) {
    for (const Language& language : kLanguages) {
        if (name == language.name) return &language;
    }
    return nullptr;
}

// Looks at the last extension only: "src/Main.CPP" is cut to "Main.CPP", then to "cpp", which is
// C++.
const Language* LanguageOfFile(std::string_view fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::string_view base =
        slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    // Searched in the base name, so that a dot in a directory, as in "v1.c/notes", is not taken
    // for an extension.
    const std::size_t dot = base.find_last_of('.');
    // A name that merely starts with its only dot, such as ".py", is a hidden file's name and has
    // no extension.
    if (dot == std::string_view::npos || dot == 0) return nullptr;
    const std::string extension = Lower(base.substr(dot + 1));
    for (const Language& language : kLanguages) {
        for (const char* known : language.extensions) {
            if (extension == known) return &language;
        }
    }
    return nullptr;
}

std::vector<TokenSpan> ScanLine(const Language& language, std::u16string_view line, int& state) {
    std::vector<TokenSpan> spans;
    std::size_t i = 0;
    const std::size_t n = line.size();
    const auto add = [&](std::size_t start, std::size_t end, TokenKind kind) {
        spans.push_back({static_cast<int>(start), static_cast<int>(end - start), kind});
    };

    // What the line before left open.
    if (state >= kLongStringState) {
        const std::size_t end = CloseEnd(line, 0, kTripleQuotes[state - kLongStringState]);
        if (end == std::u16string_view::npos) {
            // An empty line inside a long string gets no span of length zero, and `state` stays as
            // it is, so the string goes on.
            if (n > 0) add(0, n, TokenKind::String);
            return spans;
        }
        add(0, end, TokenKind::String);
        i = end;
        state = kPlainState;
    } else if (state > kPlainState) {
        const std::size_t k = static_cast<std::size_t>(state - 1);
        // A state beyond this language's pairs counts as never closed: state 2 left by Pascal
        // would turn every following C line into a comment. After a change of language, scanning
        // has to start again from kPlainState.
        const std::size_t end = k < language.blockComments.size()
                                    ? CloseEnd(line, 0, language.blockComments[k].close)
                                    : std::u16string_view::npos;
        if (end == std::u16string_view::npos) {
            if (n > 0) add(0, n, TokenKind::Comment);
            return spans;
        }
        add(0, end, TokenKind::Comment);
        i = end;
        state = kPlainState;
    }

    bool onlyBlanksSoFar = i == 0;
    while (i < n) {
        const char16_t c = line[i];
        if (c == u' ' || c == u'\t') {
            ++i;
            continue;
        }
        // Must come before the flag is cleared just below. A "#" after other code on the line is
        // no directive and is passed over as punctuation.
        if (language.preprocessor && onlyBlanksSoFar && c == u'#') {
            add(i, n, TokenKind::Preprocessor);
            return spans;
        }
        onlyBlanksSoFar = false;
        // Comment openers are tried before operators can be skipped, so "//" is not passed over as
        // two slashes.
        if (StartsAt(line, i, language.lineComment)) {
            add(i, n, TokenKind::Comment);
            return spans;
        }
        bool opened = false;
        for (std::size_t k = 0; k < language.blockComments.size() && !opened; ++k) {
            const CommentPair& pair = language.blockComments[k];
            if (!StartsAt(line, i, pair.open)) continue;
            opened = true;
            const std::size_t end = CloseEnd(line, i + pair.open.size(), pair.close);
            if (end == std::u16string_view::npos) {
                add(i, n, TokenKind::Comment);
                state = static_cast<int>(k) + 1;
                return spans;
            }
            add(i, end, TokenKind::Comment);
            i = end;
        }
        // Starts the loop afresh, because the comment may have ended at the line's end or right
        // before another token.
        if (opened) continue;
        // Has to precede the ordinary quotes, or """ would be read as an empty string followed by
        // a new opening quote.
        if (language.tripleQuotes) {
            for (std::size_t q = 0; q < 2 && !opened; ++q) {
                if (!StartsAt(line, i, kTripleQuotes[q])) continue;
                opened = true;
                const std::size_t end = CloseEnd(line, i + 3, kTripleQuotes[q]);
                if (end == std::u16string_view::npos) {
                    add(i, n, TokenKind::String);
                    state = kLongStringState + static_cast<int>(q);
                    return spans;
                }
                add(i, end, TokenKind::String);
                i = end;
            }
            if (opened) continue;
        }
        // The string is consumed whole, so a comment opener inside it, as in "a//b", is never
        // looked at. An unclosed one ends with the line and leaves `state` plain.
        if (language.quotes.find(c) != std::u16string_view::npos) {
            const std::size_t end = StringEnd(language, line, i);
            add(i, end, TokenKind::String);
            i = end;
            continue;
        }
        // A point counts only with a digit after it, so ".5" is a number while the point in "a.b"
        // is not. Letters are taken along, which keeps "0x1F" and "10u" in one span.
        if (IsDigit(c) || (c == u'.' && i + 1 < n && IsDigit(line[i + 1]))) {
            std::size_t end = i + 1;
            while (end < n && (IsIdentifierPart(line[end]) || line[end] == u'.')) ++end;
            add(i, end, TokenKind::Number);
            i = end;
            continue;
        }
        if (IsIdentifierStart(c)) {
            std::size_t end = i + 1;
            while (end < n && IsIdentifierPart(line[end])) ++end;
            // The whole word is cut out first, so "int" is not found inside "print". It is a copy
            // because the letters may be lowered and the set looks up a std::u16string.
            std::u16string word(line.substr(i, end - i));
            // Makes "BEGIN" and "Begin" find "begin". Only A to Z need lowering, as the keywords
            // are ASCII.
            if (language.caseInsensitive) {
                for (char16_t& w : word) {
                    if (w >= u'A' && w <= u'Z') w = static_cast<char16_t>(w - u'A' + u'a');
                }
            }
            if (KeywordSet(language).count(word) != 0) add(i, end, TokenKind::Keyword);
            i = end;
            continue;
        }
        // Any other character is passed without a span; this step also guarantees that the loop
        // moves on.
        ++i;
    }
    return spans;
}

namespace {

// A compiler's words: its id and name in lower case, cut at anything but letters,
// digits, "+" and "#".
std::vector<std::string> CompilerWords(const CompilerInfo& compiler) {
    // The blank between id and name keeps the last word of one from joining the first of the
    // other. Id "gpp" with name "GNU C++17 (64-bit)" gives "gpp", "gnu", "c++17", "64" and "bit".
    std::vector<std::string> found;
    std::string word;
    for (const char c : Lower(compiler.compilerId + " " + compiler.compilerName)) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '#') {
            word += c;
        } else if (!word.empty()) {
            found.push_back(std::move(word));
            // A moved-from string has unspecified contents, so it is cleared before the next word
            // is collected.
            word.clear();
        }
    }
    // The last word has no separator after it to push it.
    if (!word.empty()) found.push_back(std::move(word));
    return found;
}

// The place of the first of `language`'s hints that `words` hold; -1 for none.
int SurestHint(const Language& language, const std::vector<std::string>& words) {
    // The outer loop runs over the hints, so the ranking decides and not the order of the words:
    // for C++, the words "msvc" and "c++" give 0 rather than 6.
    for (std::size_t i = 0; i < language.compilerHints.size(); ++i) {
        if (std::find(words.begin(), words.end(), language.compilerHints[i]) != words.end()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

// Compares the best hint of each language. The words "gcc" and "g++" give 4 for C but 1 for C++,
// so C++ is chosen; on equal ranks the strict comparison keeps the language listed first. Null
// means that no hint matched.
const Language* LanguageOfCompiler(const CompilerInfo& compiler) {
    const std::vector<std::string> words = CompilerWords(compiler);
    const Language* best = nullptr;
    int bestHint = -1;
    for (const Language& language : kLanguages) {
        const int hint = SurestHint(language, words);
        if (hint != -1 && (best == nullptr || hint < bestHint)) {
            best = &language;
            bestHint = hint;
        }
    }
    return best;
}

// The file's extension decides, and the compiler is asked only when the extension is unknown.
// `compiler` may be null; the result is empty when neither names a language.
std::string LocalKindOf(const CompilerInfo* compiler, std::string_view fileName) {
    const Language* language = LanguageOfFile(fileName);
    if (language == nullptr && compiler != nullptr) language = LanguageOfCompiler(*compiler);
    return language == nullptr ? std::string() : language->localKind;
}

// Returns an index into `compilers`, or -1 when the file's language is unknown or no compiler
// fits. For "a.cpp" and the names "GCC C", "GNU C++" and "clang++", with ids that add no hints,
// the ranks are 7, 0 and 3, so the result is 1.
int GuessCompiler(const CompilerList& compilers, std::string_view fileName) {
    const Language* language = LanguageOfFile(fileName);
    if (language == nullptr) return -1;
    // The surest hint wins; between compilers it fits alike, the first listed.
    int best = -1;
    int bestHint = -1;
    for (std::size_t i = 0; i < compilers.size(); ++i) {
        const int hint = SurestHint(*language, CompilerWords(compilers[i]));
        if (hint != -1 && (best == -1 || hint < bestHint)) {
            best = static_cast<int>(i);
            bestHint = hint;
        }
    }
    return best;
}

}  // namespace kelvara
