/*
 * Merges two kinds of news about the submission history into one Changed signal: NoteChanged for
 * this session's writes, gathered by a single-shot timer, and a repeating look that compares the
 * history's version for others with the last one seen. Before SetSession, the reads give empty
 * results.
 */
#include "ui/SubmissionTracker.h"

#include <QTimer>

namespace kelvara {

SubmissionTracker::SubmissionTracker(const Settings& settings, QObject* parent)
    : QObject(parent), m_settings(settings), m_gather(new QTimer(this)) {
    m_gather->setSingleShot(true);
    m_gather->setInterval(static_cast<int>(kGatherChanges.count()));
    connect(m_gather, &QTimer::timeout, this, &SubmissionTracker::Changed);
}

void SubmissionTracker::NoteChanged() {
    // A running timer is left alone, not restarted, so steady writes cannot put Changed off: calls
    // at 0, 40 and 90 ms give one signal at about 100 ms.
    if (!m_gather->isActive()) m_gather->start();
}

void SubmissionTracker::SetSession(ContestSession& session) {
    m_session = &session;
    auto* look = new QTimer(this);
    look->setInterval(static_cast<int>(kOthersLook.count()));
    connect(look, &QTimer::timeout, this, &SubmissionTracker::LookForOthers);
    look->start();
}

void SubmissionTracker::LookForOthers() {
    const std::int64_t version = m_session->HistoryOthersVersion();
    if (version == m_othersVersion) return;
    const bool first = !m_othersVersion;
    m_othersVersion = version;
    // Nothing was read before it: whatever the others wrote is in the next read.
    if (!first) emit Changed();
}

std::vector<SubmissionRecord> SubmissionTracker::List() {
    if (m_session == nullptr) return {};
    // What the others write from now on is a change of this list.
    if (!m_othersVersion) m_othersVersion = m_session->HistoryOthersVersion();
    // Read after the version is taken: a write by others in between then shows at the next look.
    return m_session->History(ServerKey(m_settings.m_host, m_settings.m_port));
}

bool SubmissionTracker::Source(std::int64_t id, std::string& bytes) {
    return m_session != nullptr && m_session->HistorySource(id, bytes);
}

QString SubmissionTracker::Problem() const {
    return m_session == nullptr ? QString() : QString::fromStdString(m_session->HistoryProblem());
}

}  // namespace kelvara
