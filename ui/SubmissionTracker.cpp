#include "ui/SubmissionTracker.h"

namespace kelvara {

SubmissionTracker::SubmissionTracker(const Settings& settings, QObject* parent)
    : QObject(parent), m_settings(settings) {}

std::vector<SubmissionRecord> SubmissionTracker::List() {
    if (m_session == nullptr) return {};
    return m_session->History(ServerKey(m_settings.m_host, m_settings.m_port));
}

bool SubmissionTracker::Source(std::int64_t id, std::string& bytes) {
    return m_session != nullptr && m_session->HistorySource(id, bytes);
}

QString SubmissionTracker::Problem() const {
    return m_session == nullptr ? QString() : QString::fromStdString(m_session->HistoryProblem());
}

}  // namespace kelvara
