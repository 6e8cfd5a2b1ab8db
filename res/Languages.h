#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/ClientListener.h"

// The programming languages the editor knows: how to tell a file's language from its
// name, how to colour its text, and which compiler of a contest likely takes it. One
// table, toolkit-free; the editor's highlighter and the Send dialog read it.

namespace kelvara {

enum class TokenKind { Keyword, Comment, String, Number, Preprocessor };

struct CommentPair {
    std::u16string_view open;
    std::u16string_view close;
};

struct Language {
    const char* name;
    // The kind of the judge's language table that builds it (judge/Language.h), for the
    // contestant's own tests.
    const char* localKind;
    std::span<const char* const> extensions;  // lower case, without the dot
    // Words of a compiler's id and name (lower case) that say it takes this language,
    // the surest first.
    std::span<const char* const> compilerHints;
    std::span<const char* const> keywords;  // lower case when caseInsensitive
    bool caseInsensitive;
    std::u16string_view lineComment;  // empty: none
    std::span<const CommentPair> blockComments;
    std::u16string_view quotes;  // characters that open and close a one-line string
    bool backslashEscapes;       // else a doubled quote stands for itself
    bool tripleQuotes;           // """ and ''' open strings that may span lines
    bool preprocessor;           // a line that starts with # is a directive
};

// A coloured part of a line, in UTF-16 code units.
struct TokenSpan {
    int start;
    int length;
    TokenKind kind;
    bool operator==(const TokenSpan&) const = default;
};

// Where a line ends: kPlainState, or inside a block comment or a long string that the
// next line continues.
constexpr int kPlainState = 0;

// The language of a file by its name's extension (any case); null when none is known.
const Language* LanguageOfFile(std::string_view fileName);
const Language* LanguageNamed(std::string_view name);
std::span<const Language> Languages();

// The coloured parts of `line`, which starts in `state` (of the line before); `state`
// becomes the state where the line ends.
std::vector<TokenSpan> ScanLine(const Language& language, std::u16string_view line, int& state);

// The language that `compiler` likely takes, by the surest hint its id and name match;
// null when none does.
const Language* LanguageOfCompiler(const CompilerInfo& compiler);

// The judge's language kind for the contestant's own tests of a file named `fileName`,
// else (its extension names no language) of a solution sent with `compiler` (may be
// null); empty when neither tells.
std::string LocalKindOf(const CompilerInfo* compiler, std::string_view fileName);

// The position in `compilers` of the compiler that likely takes a file named
// `fileName`; -1 when the name's language is unknown or no compiler looks like it.
int GuessCompiler(const CompilerList& compilers, std::string_view fileName);

}  // namespace kelvara
