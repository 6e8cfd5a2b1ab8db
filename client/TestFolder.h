#pragma once

#include <string>
#include <vector>

#include "judge/ProblemPackage.h"

namespace kelvara {

// A solution's own tests: the pairs NAME.in and NAME.ans in the folder NAME.tests beside
// the solution's file (those of a problem package's data/sample, copied or typed), in
// its subfolders too. An input whose answer is missing or empty is a test whose output is
// only shown. Tests it writes are numbered 1, 2, 3... Every write replaces the file
// whole, so a crash leaves the old test or the new one. An error stays in LastError.
class TestFolder {
  public:
    static constexpr const char* kFolderSuffix = ".tests";
    static constexpr const char* kInputSuffix = ".in";
    static constexpr const char* kAnswerSuffix = ".ans";
    // The tests of a solution that has no file yet, in the data folder.
    static constexpr const char* kUnsavedFolder = "unsaved.tests";

    // The folder of the tests of the solution at `sourcePath` (NAME.EXT gives NAME.tests
    // beside it); for an empty path, kUnsavedFolder in `dataFolder`.
    static std::string FolderFor(const std::string& sourcePath, const std::string& dataFolder);

    explicit TestFolder(std::string path) : path(std::move(path)) {}
    const std::string& Path() const { return path; }

    // The tests in the order of their names, numbers by their value ("2" before "10");
    // a missing folder has none. A test's `answer` is empty when it has none.
    std::vector<judge::TestCase> List() const;
    // The input and answer of the test `name`; a missing answer reads as empty.
    bool Read(const std::string& name, std::string& input, std::string& answer) const;
    // Writes the test `name`, making the folder when it is missing.
    bool Write(const std::string& name, const std::string& input, const std::string& answer);
    // A new test numbered after the others; its name, or empty when it failed.
    std::string Add(const std::string& input, const std::string& answer);
    std::string Duplicate(const std::string& name);
    bool Remove(const std::string& name);
    // Every test moved into `other` (the folder of a solution just saved), numbered after
    // those it has; this folder is removed once empty.
    bool MoveTo(TestFolder& other);

    const std::string& LastError() const { return lastError; }

  private:
    std::string InputPath(const std::string& name) const;
    std::string AnswerPath(const std::string& name) const;
    bool Fail(const std::string& what) const;

    std::string path;
    mutable std::string lastError;
};

}  // namespace kelvara
