#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "client/ContestSession.h"
#include "ui/LogDlg.h"

class QWidget;

namespace kelvara {

// Shows a contest session's events: each event is a row of the event table
// (client/EventTable.h), which gives its box, its log line and whether it ends the
// connection; silent rows show nothing.
//
// Events arrive on a receive thread, which never waits for the window: each is handed to
// the user-interface thread and taken in there as soon as it runs (the shown hook, the
// log line, the end of the connection), whatever box is open. The boxes are shown one at
// a time, in the order their answers came, each once the one before it is answered.
//
// In quiet mode no box opens: the event is logged and told through the shown hook.
//
// Every log line starts with the event's local arrival time, "YYYY-MM-DD HH:MM:SS ", so
// that the sorted log reads in the order the answers came.
//
// Hold drops what has arrived and not been taken in yet, and what comes next, so that a
// connection can be stopped at any moment; Release takes events again. The boxes of
// answers taken in before stay in their queue.
class EventPresenter : public SessionFrontEnd {
  public:
    // Both borrowed: `owner` owns the boxes and lives on the user-interface thread; the
    // log gets the lines.
    EventPresenter(QWidget* owner, LogWindowOf log);
    ~EventPresenter() override;

    // User-interface thread.
    void Hold();
    void Release();
    // For good: no box stays open or waits, and nothing more is shown. User-interface
    // thread, before the owner and the log go; the session is retired after it.
    void Retire();
    // The boxes of events that ended an earlier connection and are mended by connecting
    // again (ReconnectsAfter), open or waiting, are closed: that connection is back.
    void DismissEndedConnections();
    // Boxes shown or waiting to be shown.
    std::size_t BoxesPending() const;

    // Runs on the user-interface thread for each event as it is taken in, before its
    // log line and its box.
    using ShownHook = std::function<void(ClientEvent event, const EventDetails& details,
                                         const ShownEvent& shown)>;
    void SetShownHook(ShownHook hook) { m_shownHook = std::move(hook); }
    // Runs on the user-interface thread once an event that ends the connection has been
    // taken in and logged.
    void SetEndHook(std::function<void()> hook) { m_endHook = std::move(hook); }
    // Runs on the user-interface thread when the box of an event that ended a
    // connection has been answered by the contestant (at once when it has no box).
    void SetEndAnsweredHook(std::function<void()> hook) { m_endAnsweredHook = std::move(hook); }
    // User-interface thread; takes effect from the next event.
    void SetQuiet(bool quiet) { m_quiet = quiet; }
    // While a connection is made again by itself, the contest's phase (IsPhaseReply), which
    // the contestant has seen, is a log line without a box: the first such reply of the
    // connection. User-interface thread.
    void SetReconnecting(bool reconnecting) { m_reconnecting = reconnecting; }
    bool IsQuiet() const { return m_quiet; }

    // The log line's time prefix of `moment`.
    static QString TimePrefix(const QDateTime& moment);

    // Receive thread: hands the event to the user-interface thread and returns at once.
    // False, with nothing shown, while held.
    bool OnSessionEvent(ClientEvent event, const EventDetails& details) override;
    // Any thread: told to the history hook on the user-interface thread.
    void OnHistoryChanged() override;
    // Runs on the user-interface thread after the history changed.
    void SetHistoryHook(std::function<void()> hook) { m_historyHook = std::move(hook); }

  private:
    struct Arrived {
        ClientEvent event;
        EventDetails details;
        ShownEvent shown;
        std::string logLine;
    };
    struct QueuedBox {
        ClientEvent event;
        std::string text;
        std::string caption;
        int connection;  // m_connection when it was taken in
    };

    // User-interface thread: takes in every event handed over so far.
    void TakeIn();
    void Present(const Arrived& arrived);
    // Opens the next queued box when none is open.
    void ShowNextBox();
    void OnBoxAnswered(const QueuedBox& box);

    QWidget* m_owner;
    LogWindowOf m_log;

    // Between the receive thread and the user-interface thread.
    mutable std::mutex m_mutex;
    bool m_open = true;
    bool m_takeInPosted = false;
    std::deque<Arrived> m_arrived;

    // User-interface thread.
    int m_connection = 0;  // counts the Holds: a box knows the connection it came on
    std::deque<QueuedBox> m_boxes;
    QPointer<QWidget> m_openBox;
    bool m_boxShowing = false;  // a box is open
    QueuedBox m_current{};      // the open box's
    ShownHook m_shownHook;
    std::function<void()> m_endHook;
    std::function<void()> m_endAnsweredHook;
    std::function<void()> m_historyHook;
    bool m_quiet = false;
    bool m_reconnecting = false;
    bool m_retired = false;
};

}  // namespace kelvara
