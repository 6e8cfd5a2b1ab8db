/*
 * Puts a submission's state into words, fixed ones for four states and the described verdict for
 * an accepted or rejected one.
 */
#include "res/SubmissionTexts.h"

#include "protocol/Verdict.h"

namespace kelvara {

std::string StateText(const SubmissionRecord& record) {
    switch (record.State()) {
        case SubmissionState::Waiting:
            return "waiting";
        case SubmissionState::SolvedEarlier:
            return "Solved earlier";
        case SubmissionState::AnswerLost:
            return "answer lost";
        case SubmissionState::NotSent:
            return "not sent";
        case SubmissionState::Accepted:
        case SubmissionState::Rejected:
            break;
    }
    // Only Accepted and Rejected get here; Verdict() is dereferenced unchecked, so both must carry
    // an answer.
    const SubmissionAnswer& verdict = *record.Verdict();
    return Verdict(verdict.result, verdict.testNumber).Describe(" on test ");
}

}  // namespace kelvara
