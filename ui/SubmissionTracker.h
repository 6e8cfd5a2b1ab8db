#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "client/ClientListener.h"
#include "client/Settings.h"
#include "client/SubmissionHistory.h"
#include "res/EventTexts.h"

namespace kelvara {

// The window's record of the solutions it sends to the server of the settings, in the
// shared history file of the data folder (opened at first use). A history that cannot be
// had is told by Problem, and the contest goes on without it: nothing here ever stops a
// solution from leaving. User-interface thread only.
class SubmissionTracker : public QObject {
    Q_OBJECT

  public:
    // `settings` is borrowed: the server whose history this is. `file` empty: the
    // history file in DataFolderPath.
    explicit SubmissionTracker(const Settings& settings, QString file = QString(),
                               QObject* parent = nullptr);

    // A solution about to leave; its id, or 0 when the history cannot keep it.
    std::int64_t Sent(const TaskInfo& task, const CompilerInfo& compiler,
                      const std::string& source);
    // The solution did not leave after all.
    void Unsent(std::int64_t id);
    // An answer of the server as it is shown: "101", "202" and "210" go to their solution.
    void Answered(ClientEvent event, const EventDetails& details);

    // Newest first.
    std::vector<SubmissionRecord> List();
    bool Source(std::int64_t id, std::string& bytes);
    // Why there is no history; empty while there is one.
    const QString& Problem() const { return m_problem; }

  signals:
    void Changed();

  private:
    bool Ready();
    std::string Server() const;

    const Settings& m_settings;
    QString m_file;
    SubmissionHistory m_history;
    QString m_problem;
};

}  // namespace kelvara
