#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/ContestSession.h"
#include "client/Settings.h"
#include "client/SubmissionHistory.h"

namespace kelvara {

// The window's view of the history that its contest session records: the solutions sent
// to the server of the settings, and Changed whenever the session wrote, or (looked at
// every kOthersLook) another program, such as a second window or kelvara-cli, did. A
// history that cannot be had is told by Problem, and the contest goes on without it.
// User-interface thread only.
class SubmissionTracker : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kOthersLook{1000};
    // Changes that come closer together than this are told as one: a burst of answers
    // would otherwise read the whole history again for each of them.
    static constexpr std::chrono::milliseconds kGatherChanges{100};

    // `settings` is borrowed: the server whose history this is.
    explicit SubmissionTracker(const Settings& settings, QObject* parent = nullptr);

    // The session that records (borrowed); set once, before any other call.
    void SetSession(ContestSession& session);
    // The session wrote to the history: Changed follows within kGatherChanges.
    void NoteChanged();

    // Newest first.
    std::vector<SubmissionRecord> List();
    bool Source(std::int64_t id, std::string& bytes);
    // Why there is no history; empty while there is one.
    QString Problem() const;

  signals:
    void Changed();

  private:
    void LookForOthers();

    const Settings& m_settings;
    ContestSession* m_session = nullptr;
    // The history's version as the list was last read against; none until the first
    // read or look, so that the window's start does not open the history.
    std::optional<std::int64_t> m_othersVersion;
    QTimer* m_gather;
};

}  // namespace kelvara
