#pragma once

#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "client/SubmissionHistory.h"

namespace kelvara::cli {

// "YYYY-MM-DD HH:MM:SS" of `seconds` since the Unix epoch, in local time.
std::string LocalTime(std::time_t seconds);

// One line per solution, newest first, fields separated by tabs: time, task id, task
// name, compiler id, compiler name, size in bytes, state in words. Server texts as UTF-8
// with control characters (tabs too) made visible, so a field never splits a line.
void WriteHistoryLines(const std::vector<SubmissionRecord>& records, std::ostream& out);
// The same list as a JSON array, each solution with its answers.
void WriteHistoryJson(const std::vector<SubmissionRecord>& records, std::ostream& out);

}  // namespace kelvara::cli
