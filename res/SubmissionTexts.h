#pragma once

#include <string>

#include "client/SubmissionHistory.h"

namespace kelvara {

// "OK", "Wrong answer on test 3", "Solved earlier", "waiting", "answer lost": a solution's state in
// words, the verdict named as the verdict box names it.
std::string StateText(const SubmissionRecord& record);

}  // namespace kelvara
