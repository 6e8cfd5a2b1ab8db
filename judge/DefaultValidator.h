#pragma once

#include <cstddef>
#include <string>

#include "judge/Outcome.h"

namespace kelvara::judge {

// The problem package format's default output validator: output and answer are read as
// tokens (runs of non-space bytes) and compared token by token, letters in any case
// unless case_sensitive. With space_change_sensitive the spaces between tokens must be
// the answer's too; output whose tokens match but whose spacing differs is then a
// presentation error. With a float tolerance, a token of the answer that reads as a
// number accepts any number within the absolute or the relative tolerance of it.
struct ValidatorFlags {
    bool caseSensitive = false;
    bool spaceChangeSensitive = false;
    double absoluteTolerance = -1;  // negative: not set
    double relativeTolerance = -1;
};

// `text` as problem.yaml's validator_flags; false with the word it does not know.
bool ParseValidatorFlags(const std::string& text, ValidatorFlags& flags, std::string& error);

struct Comparison {
    Outcome outcome = Outcome::Ok;  // Ok, PresentationError or WrongAnswer
    // Where the first difference is: byte offsets into the output and the answer.
    std::size_t outputOffset = 0;
    std::size_t answerOffset = 0;
    std::string reason;  // says where, never what: the test's data stays with the jury
};

Comparison CompareOutput(const std::string& output, const std::string& answer,
                         const ValidatorFlags& flags);

}  // namespace kelvara::judge
