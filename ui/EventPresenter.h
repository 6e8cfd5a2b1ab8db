#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>

#include "client/ContestSession.h"
#include "platform/UiHandOver.h"

class QWidget;

namespace kelvara {

class CLogDlg;

// Shows a contest session's events: each event is a row of the event table
// (client/EventTable.h), which gives its box, its log line and whether it ends the
// connection; silent rows show nothing. Events arrive on
// a receive thread; each is handed to the user-interface thread, and the receive thread
// waits until its box has been answered and its line logged, so no further reply is read
// while a box is open. The box itself blocks no window.
//
// In quiet mode no box opens: the event is logged (and told through the shown hook)
// and the receive thread goes on at once.
//
// Every log line starts with the event's local arrival time, "YYYY-MM-DD HH:MM:SS ", so
// that the sorted log reads in the order the answers came.
//
// Hold drops what is being shown and what comes next (without the user-interface thread
// having to run anything), so that a connection can be stopped at any moment; Release
// shows events again.
class EventPresenter : public SessionFrontEnd {
  public:
    // Both borrowed: `owner` owns the boxes and lives on the user-interface thread; the
    // log gets the lines.
    EventPresenter(QWidget* owner, CLogDlg& log);
    ~EventPresenter() override;

    // User-interface thread.
    void Hold();
    void Release();
    // For good: no box stays open and nothing more is shown. User-interface thread,
    // before the owner and the log go; the session is retired after it.
    void Retire();

    // Runs on the user-interface thread for each event as it is shown, before its box.
    using ShownHook = std::function<void(ClientEvent event, const EventDetails& details,
                                         const ShownEvent& shown)>;
    void SetShownHook(ShownHook hook) { m_shownHook = std::move(hook); }
    // Runs on the user-interface thread once an event that ends the connection has been
    // answered and logged, before the receive thread goes on.
    void SetEndHook(std::function<void()> hook) { m_endHook = std::move(hook); }
    // User-interface thread; takes effect from the next event.
    void SetQuiet(bool quiet) { m_quiet = quiet; }
    // While a connection is made again by itself, the contest's phase (IsPhaseReply), which
    // the contestant has seen, is a log line without a box: the first such reply of the
    // connection. User-interface thread.
    void SetReconnecting(bool reconnecting) { m_reconnecting = reconnecting; }
    bool IsQuiet() const { return m_quiet; }

    // The log line's time prefix of `moment`.
    static QString TimePrefix(const QDateTime& moment);

    // Receive thread: the event's row, on the user-interface thread; returns once the
    // box is answered and the line logged. False, with nothing shown, while held.
    bool OnSessionEvent(ClientEvent event, const EventDetails& details) override;
    // Any thread: told to the history hook on the user-interface thread.
    void OnHistoryChanged() override;
    // Runs on the user-interface thread after the history changed.
    void SetHistoryHook(std::function<void()> hook) { m_historyHook = std::move(hook); }

  private:
    QWidget* m_owner;
    CLogDlg& m_log;
    UiHandOver m_handOver;
    // User-interface thread. A box answered after a Hold belongs to an event that was
    // dropped: its generation tells.
    int m_generation = 0;
    QPointer<QWidget> m_openBox;
    ShownHook m_shownHook;
    std::function<void()> m_endHook;
    std::function<void()> m_historyHook;
    bool m_quiet = false;
    bool m_reconnecting = false;
};

}  // namespace kelvara
