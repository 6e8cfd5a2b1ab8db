/*
 * Keeps tests as pairs of files on disk, with no copy in memory: each call goes to the folder
 * again. List turns file paths into names relative to the folder, and InputPath and AnswerPath
 * turn such names back into paths, so a test in a subfolder is named like "sub/3". Add picks a
 * number from what List finds and hands over to Write; Duplicate and MoveTo are built from Read,
 * Add and Remove. Failures go through Fail into lastError.
 */
#include "client/TestFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "judge/JudgeFiles.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;

// Names compared as a reader would: runs of digits by their value.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // Without leading zeros the longer run is the larger number, so runs of any length
            // compare without overflow: "t2" against "t10" is decided by 1 digit against 2. A run
            // of zeros becomes empty, below every other number.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // The indexes can differ here, since "01" and "1" match as equal runs; what counts is how much
    // of each name is left.
    return a.size() - i < b.size() - j;
}

// A file whose size cannot be read does not count as empty.
bool IsEmptyFile(const std::string& file) {
    std::error_code failed;
    return fs::file_size(file, failed) == 0 && !failed;
}

}  // namespace

std::string TestFolder::FolderFor(const std::string& sourcePath, const std::string& dataFolder) {
    if (sourcePath.empty()) return (fs::path(dataFolder) / kUnsavedFolder).string();
    fs::path source(sourcePath);
    // Only the last extension goes: "a.b.cpp" gives "a.b.tests".
    return (source.parent_path() / (source.stem().string() + kFolderSuffix)).string();
}

std::string TestFolder::InputPath(const std::string& name) const {
    return path + "/" + name + kInputSuffix;
}

std::string TestFolder::AnswerPath(const std::string& name) const {
    return path + "/" + name + kAnswerSuffix;
}

// Returns false so that a caller can record the error and leave in one statement. Only List clears
// lastError, so success is told by the return value, not by an empty text.
bool TestFolder::Fail(const std::string& what) const {
    lastError = what;
    return false;
}

std::vector<judge::TestCase> TestFolder::List() const {
    lastError.clear();
    std::vector<judge::TestCase> tests;
    std::error_code failed;
    if (!fs::is_directory(path, failed)) return tests;
    const std::string inputSuffix = kInputSuffix;
    for (fs::recursive_directory_iterator it(path, failed), end; !failed && it != end;
         it.increment(failed)) {
        const std::string file = it->path().string();
        std::error_code ignored;
        if (!it->is_regular_file(ignored) || file.size() <= inputSuffix.size() ||
            file.compare(file.size() - inputSuffix.size(), inputSuffix.size(), inputSuffix) != 0) {
            continue;
        }
        judge::TestCase test;
        test.input = file;
        test.name = fs::relative(it->path(), path, ignored).string();
        test.name.resize(test.name.size() - inputSuffix.size());
        const std::string answer = AnswerPath(test.name);
        if (fs::is_regular_file(answer, ignored) && !IsEmptyFile(answer)) test.answer = answer;
        tests.push_back(std::move(test));
    }
    // An error ends the walk early; the tests found until then are still returned, with lastError
    // set.
    if (failed) Fail(path + ": " + failed.message());
    std::sort(tests.begin(), tests.end(), [](const judge::TestCase& a, const judge::TestCase& b) {
        return NaturalLess(a.name, b.name);
    });
    return tests;
}

bool TestFolder::Read(const std::string& name, std::string& input, std::string& answer) const {
    std::string error;
    if (!judge::ReadWhole(InputPath(name), input, error)) return Fail(error);
    answer.clear();
    std::error_code failed;
    if (fs::exists(AnswerPath(name), failed) &&
        !judge::ReadWhole(AnswerPath(name), answer, error)) {
        return Fail(error);
    }
    return true;
}

bool TestFolder::Write(const std::string& name, const std::string& input,
                       const std::string& answer) {
    std::error_code failed;
    // The parent of the input file, not just `path`, so that a name like "sub/3" gets its
    // subfolder too.
    fs::create_directories(fs::path(InputPath(name)).parent_path(), failed);
    if (failed) return Fail("cannot make " + path + ": " + failed.message());
    const std::pair<std::string, const std::string*> files[] = {{InputPath(name), &input},
                                                                {AnswerPath(name), &answer}};
    for (const auto& [file, bytes] : files) {
        const std::string part = file + ".part";
        {
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            out << *bytes;
            // Buffered bytes may fail only when flushed, so the check comes after it, and before
            // the rename replaces the old file.
            out.flush();
            if (!out) return Fail("cannot write " + part + ": " + std::strerror(errno));
        }
        fs::rename(part, file, failed);
        if (failed) return Fail("cannot write " + file + ": " + failed.message());
    }
    return true;
}

std::string TestFolder::Add(const std::string& input, const std::string& answer) {
    long highest = 0;
    for (const judge::TestCase& test : List()) {
        // Only names made of digits count, and nine digits fit even a 32-bit long. With tests "2",
        // "10" and "sub/30" the highest is 10, and the new test is "11", or "12" if 11.ans exists.
        if (test.name.find_first_not_of("0123456789") != std::string::npos ||
            test.name.size() > 9) {
            continue;
        }
        highest = std::max(highest, std::stol(test.name));
    }
    std::error_code failed;
    for (long number = highest + 1;; ++number) {
        // An answer left without its input (removed by hand) is not overwritten.
        const std::string name = std::to_string(number);
        if (fs::exists(AnswerPath(name), failed)) continue;
        return Write(name, input, answer) ? name : std::string();
    }
}

std::string TestFolder::Duplicate(const std::string& name) {
    std::string input, answer;
    if (!Read(name, input, answer)) return {};
    // The copy gets the next number at the top of the folder, even when the original is in a
    // subfolder.
    return Add(input, answer);
}

bool TestFolder::Remove(const std::string& name) {
    std::error_code failed;
    for (const std::string& file : {InputPath(name), AnswerPath(name)}) {
        // Removing a missing file is no error here, so a test without an answer goes too.
        fs::remove(file, failed);
        if (failed) return Fail("cannot remove " + file + ": " + failed.message());
    }
    return true;
}

bool TestFolder::MoveTo(TestFolder& other) {
    // List's result is a finished vector, so removing files in the loop does not disturb it.
    for (const judge::TestCase& test : List()) {
        std::string input, answer;
        if (!Read(test.name, input, answer)) return false;
        if (other.Add(input, answer).empty()) return Fail(other.LastError());
        // Removed only after Add succeeded, so a failure midway leaves each test in at least one
        // of the folders.
        if (!Remove(test.name)) return false;
    }
    std::error_code failed;
    fs::remove(path, failed);  // only when empty: what the contestant put there stays
    return true;
}

}  // namespace kelvara
