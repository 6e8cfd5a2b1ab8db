#include "ui/SubmissionTracker.h"

#include <QDateTime>

#include "platform/AppFolders.h"

namespace kelvara {
namespace {

// The reply code that each answer to a solution was.
const char* CodeOf(ClientEvent event) {
    switch (event) {
        case ClientEvent::SolutionQueued:
            return "101";
        case ClientEvent::TestResult:
            return "202";
        case ClientEvent::TaskAlreadySolved:
            return "210";
        default:
            return nullptr;
    }
}

std::int64_t Now() {
    return QDateTime::currentSecsSinceEpoch();
}

}  // namespace

SubmissionTracker::SubmissionTracker(const Settings& settings, QString file, QObject* parent)
    : QObject(parent), m_settings(settings), m_file(std::move(file)) {}

bool SubmissionTracker::Ready() {
    if (m_history.IsOpen()) return true;
    if (m_file.isEmpty()) {
        const QString folder = DataFolderPath();
        if (folder.isEmpty()) {
            m_problem = QStringLiteral("No history: the data folder is unknown (HOME is not set).");
            return false;
        }
        m_file = folder + QLatin1Char('/') + QString::fromLatin1(SubmissionHistory::kFileName);
    }
    if (!m_history.Open(m_file.toStdString())) {
        m_problem = QString::fromStdString(m_history.LastError());
        return false;
    }
    m_problem.clear();
    return true;
}

std::string SubmissionTracker::Server() const {
    return ServerKey(m_settings.m_host, m_settings.m_port);
}

std::int64_t SubmissionTracker::Sent(const TaskInfo& task, const CompilerInfo& compiler,
                                     const std::string& source) {
    if (!Ready()) return 0;
    SubmissionRecord record;
    record.sentAt = Now();
    record.taskId = task.taskNumber;
    record.taskName = task.taskName;
    record.compilerId = compiler.compilerId;
    record.compilerName = compiler.compilerName;
    const std::int64_t id = m_history.Add(Server(), record, source);
    if (id == 0) m_problem = QString::fromStdString(m_history.LastError());
    emit Changed();
    return id;
}

void SubmissionTracker::Unsent(std::int64_t id) {
    if (id == 0 || !Ready()) return;
    m_history.Remove(id);
    emit Changed();
}

void SubmissionTracker::Answered(ClientEvent event, const EventDetails& details) {
    const char* code = CodeOf(event);
    if (code == nullptr || !Ready()) return;
    SubmissionAnswer answer;
    answer.code = code;
    answer.result = details.result;
    answer.testNumber = details.testNumber;
    answer.message = details.message;
    answer.receivedAt = Now();
    // An answer to a solution sent from elsewhere (another client of the team) has no
    // solution here to go to.
    if (m_history.Attach(Server(), details.taskId, answer) != 0) emit Changed();
}

std::vector<SubmissionRecord> SubmissionTracker::List() {
    if (!Ready()) return {};
    return m_history.List(Server());
}

bool SubmissionTracker::Source(std::int64_t id, std::string& bytes) {
    return Ready() && m_history.Source(id, bytes);
}

}  // namespace kelvara
