#pragma once

#include <cstddef>
#include <string>

#include "judge/ProblemPackage.h"

namespace kelvara::judge {

// At most `limit` bytes from the start of `path` (empty when it cannot be read).
std::string ReadPrefix(const std::string& path, std::size_t limit);
// Every byte of `path`; false with "cannot read PATH: why" in `error`.
bool ReadWhole(const std::string& path, std::string& bytes, std::string& error);
// Whether `path` holds more than `limit` bytes.
bool LargerThan(const std::string& path, std::size_t limit);
// A new folder below `parent`, the server's alone; empty with `error` set when it fails.
std::string MakeWorkFolder(const std::string& parent, std::string& error);
// Writes `bytes` to `path` whole.
bool WriteWhole(const std::string& path, const std::string& bytes, std::string& error);
// Removes `path` and everything below it; quietly, what cannot go stays.
void RemoveTree(const std::string& path);
// The first of `test`'s files (its input, its answer when it has one) that is no longer
// there, else empty.
std::string MissingFile(const TestCase& test);
// The first file of `problem`'s tests that is no longer there, else empty: a package whose
// files went away while it was served is judged no more.
std::string MissingTestFile(const Problem& problem);

}  // namespace kelvara::judge
