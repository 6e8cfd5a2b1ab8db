#include "res/SubmissionTexts.h"

#include "res/EventTexts.h"

namespace kelvara {

std::string StateText(const SubmissionRecord& record) {
    switch (record.State()) {
        case SubmissionState::Waiting:
            return "waiting";
        case SubmissionState::SolvedEarlier:
            return "Solved earlier";
        case SubmissionState::Accepted:
        case SubmissionState::Rejected:
            break;
    }
    const SubmissionAnswer& verdict = *record.Verdict();
    return VerdictText(verdict.result, verdict.testNumber, " on test ");
}

}  // namespace kelvara
