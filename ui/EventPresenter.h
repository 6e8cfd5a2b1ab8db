#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>

#include "platform/UiHandOver.h"
#include "res/EventTableListener.h"

class QWidget;

namespace kelvara {

class CLogDlg;
class ConnectionController;

// Shows the engine's events: each event is a row of the event table (res/EventTexts),
// which gives its box, its log line and whether it ends the connection. Events arrive on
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
class EventPresenter : public EventTableListener {
  public:
    // All borrowed: `owner` owns the boxes and lives on the user-interface thread; the
    // log gets the lines; the controller stores the lists, ends the connection and lends
    // its client for the requests that follow the contest's start.
    EventPresenter(QWidget* owner, CLogDlg& log, ConnectionController& controller);
    ~EventPresenter() override;

    // User-interface thread.
    void Hold();
    void Release();
    // True while an event is under way in this presenter on some thread.
    bool IsPresenting() const { return IsBeingCalled(); }
    // For good: no event reaches this presenter any more and none is under way when
    // this returns. User-interface thread, before the owner and the log go.
    void Retire();

    // Runs on the user-interface thread for each event as it is shown, before its box.
    using ShownHook = std::function<void(ClientEvent event, const EventDetails& details,
                                         const ShownEvent& shown)>;
    void SetShownHook(ShownHook hook) { m_shownHook = std::move(hook); }
    // User-interface thread; takes effect from the next event.
    void SetQuiet(bool quiet) { m_quiet = quiet; }
    bool IsQuiet() const { return m_quiet; }

    // The log line's time prefix of `moment`.
    static QString TimePrefix(const QDateTime& moment);

    void OnTableEvent(ClientEvent event, const EventDetails& details) override;
    void OnContestStarted() override;
    void OnTaskList(const TaskList& tasks) override;
    void OnCompilerList(const CompilerList& compilers) override;

  private:
    // Receive thread: `before` (may be null) then the event's row, on the user-interface
    // thread; returns once the box is answered and the line logged. False, with nothing
    // shown, while held.
    bool Present(ClientEvent event, const EventDetails& details = EventDetails(),
                 std::function<void()> before = nullptr);

    QWidget* m_owner;
    CLogDlg& m_log;
    ConnectionController& m_controller;
    UiHandOver m_handOver;
    // User-interface thread. A box answered after a Hold belongs to an event that was
    // dropped: its generation tells.
    int m_generation = 0;
    QPointer<QWidget> m_openBox;
    ShownHook m_shownHook;
    bool m_quiet = false;
};

}  // namespace kelvara
