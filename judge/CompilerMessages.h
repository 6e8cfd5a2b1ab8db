#pragma once

#include <string>
#include <vector>

namespace kelvara::judge {

// One line of a compiler's output, and the place in the source it speaks of.
struct CompilerMessage {
    std::string text;  // the line, without the sandbox's folder
    int line = 0;      // from 1; 0 when the line names no place
    int column = 0;    // from 1; 0 when it names none
    bool operator==(const CompilerMessage&) const = default;
};

// The compiler's output as lines, each with the line and column of `sourceName` (the
// language's source file) that it names, in any of the forms Debian's compilers use:
// "NAME:3:5:" and "NAME:3:" (gcc, g++, javac), "NAME(3,5)" (fpc), 'File "NAME", line 3'
// and "(NAME, line 3)" (python3). Lines that are empty are left out. With `shownName`
// (the contestant's own file, as the contestant names it), the lines name it wherever
// they name the sandbox's file, so that editors and terminals that follow "file:line:col"
// find the line.
std::vector<CompilerMessage> ReadCompilerMessages(const std::string& output,
                                                  const std::string& sourceName,
                                                  const std::string& shownName = {});

}  // namespace kelvara::judge
