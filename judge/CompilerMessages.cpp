#include "judge/CompilerMessages.h"

#include <cctype>
#include <sstream>
#include <string_view>

#include "judge/Language.h"

namespace kelvara::judge {
namespace {

// A place's line number may be long, but not longer than a source can be.
constexpr std::size_t kMaxDigits = 9;

// Reads a decimal number at `at` of `text`, moving past it; 0 when there is none.
int Number(std::string_view text, std::size_t& at) {
    std::size_t end = at;
    while (end < text.size() && end - at < kMaxDigits &&
           std::isdigit(static_cast<unsigned char>(text[end]))) {
        ++end;
    }
    if (end == at) return 0;
    const int value = std::stoi(std::string(text.substr(at, end - at)));
    at = end;
    return value;
}

bool Skip(std::string_view text, std::size_t& at, std::string_view what) {
    if (text.substr(at, what.size()) != what) return false;
    at += what.size();
    return true;
}

// The place named right after the source's name, which ends at `at`: each form is a
// separator before the line and, where the form has one, before the column.
struct PlaceForm {
    std::string_view beforeLine;
    std::string_view beforeColumn;  // empty: the form has no column
};
constexpr PlaceForm kForms[] = {
    {":", ":"},         // gcc, g++, javac: NAME:3:5: and NAME:3:
    {"(", ","},         // fpc: NAME(3,5)
    {"\", line ", ""},  // python3: File "NAME", line 3
    {", line ", ""},    // python3: (NAME, line 3)
};

void FindPlace(std::string_view text, std::string_view name, CompilerMessage& message) {
    for (std::size_t found = text.find(name); found != std::string_view::npos;
         found = text.find(name, found + 1)) {
        for (const PlaceForm& form : kForms) {
            std::size_t at = found + name.size();
            if (!Skip(text, at, form.beforeLine)) continue;
            const int line = Number(text, at);
            if (line == 0) continue;
            message.line = line;
            if (!form.beforeColumn.empty() && Skip(text, at, form.beforeColumn)) {
                message.column = Number(text, at);
            }
            return;
        }
    }
}

bool IsNamePart(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
}

// `line` with every `name` that stands alone (not inside a longer name) as `shown`.
void Rename(std::string& line, std::string_view name, std::string_view shown) {
    for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name, at)) {
        const std::size_t end = at + name.size();
        if ((at > 0 && IsNamePart(line[at - 1])) || (end < line.size() && IsNamePart(line[end]))) {
            at = end;
            continue;
        }
        line.replace(at, name.size(), shown);
        at += shown.size();
    }
}

}  // namespace

std::vector<CompilerMessage> ReadCompilerMessages(const std::string& output,
                                                  const std::string& sourceName,
                                                  const std::string& shownName) {
    const std::string& named = shownName.empty() ? sourceName : shownName;
    std::vector<CompilerMessage> messages;
    const std::string box = std::string(kBoxFolder) + "/";
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        CompilerMessage message;
        for (std::size_t at = line.find(box); at != std::string::npos; at = line.find(box, at)) {
            line.erase(at, box.size());
        }
        if (!shownName.empty() && !sourceName.empty()) Rename(line, sourceName, shownName);
        message.text = line;
        FindPlace(message.text, named, message);
        messages.push_back(std::move(message));
    }
    return messages;
}

}  // namespace kelvara::judge
