#pragma once

#include <memory>
#include <set>
#include <string>

#include "client/ContestClient.h"
#include "client/Settings.h"
#include "ui/ConnectionController.h"
#include "ui/EventPresenter.h"
#include "ui/SourceEditor.h"

namespace kelvara {

class CLogDlg;
class DesktopNotifier;
class SubmissionTracker;
class VerdictNotices;

// The main view: the editor of the solution source, with the contest's commands. The
// contest is the session's, the connection's lifetime the controller's, the events are
// the presenter's, the answers' lines the log window's; the view holds them and routes
// the commands.
// User-interface thread only.
class CKelvaraView : public SourceEditor {
    Q_OBJECT

  public:
    // `settings` is borrowed: the server's address for every Connect command. `timings`
    // go to every client the session makes. `historyFile` empty: the history in the data
    // folder.
    explicit CKelvaraView(const Settings& settings, QWidget* parent = nullptr,
                          ClientTimings timings = ClientTimings(),
                          const QString& historyFile = QString());
    // Ends whatever the connection does first; never waits for the user.
    ~CKelvaraView() override;

    // Runs command `id` of the view (the contest's commands, editing, printing); false
    // when the view has no command of that number.
    bool OnCmdMsg(int id);

    void OnConnectCommand();
    void OnDisconnectCommand();
    void OnTasksCommand();
    void OnCompilersCommand();
    void OnLogCommand();
    void OnRatingCommand();
    void OnSendCommand();
    // Prints the text through the print dialog.
    void OnFilePrint();
    // Asks for a line number and goes there.
    void OnGoToLine();
    // Ends the current connection and clears the lists and the log.
    void StopConnection();

    ConnectionController& Controller() { return *m_controller; }
    const ConnectionController& Controller() const { return *m_controller; }
    EventPresenter& Presenter() { return *m_presenter; }
    ContestSession& Session() { return *m_session; }
    // Made at its first use, on the user-interface thread: a window no one has seen yet
    // costs the start nothing (its dialog font alone is a tenth of it).
    CLogDlg& LogWindow() const;
    SubmissionTracker& History() const { return *m_history; }
    DesktopNotifier& Notifier() const { return *m_notifier; }

  signals:
    // A server answer was shown; its text as one line.
    void AnswerShown(const QString& text);
    // Something for the status bar (the Rating command's viewer missing).
    void Told(const QString& text);
    // Both lists have come on this connection: solutions can be sent.
    void ReadyToSend();

  private:
    // Tells the user; a box of the view's own.
    void Tell(const char* text);
    // Each answer shown: to the desktop and the status bar.
    void OnShown(ClientEvent event, const EventDetails& details, const ShownEvent& shown);

    SubmissionTracker* m_history;
    DesktopNotifier* m_notifier;
    VerdictNotices* m_verdictNotices;
    // The servers whose contest start has been told on the desktop.
    std::set<std::string> m_startTold;

    // Declared in the order they depend on each other: the log first, the presenter that
    // writes to it, the session that reports to the presenter, and the controller (which
    // stops the session's client) last, so it goes first.
    mutable std::unique_ptr<CLogDlg> m_logDlg;
    std::unique_ptr<EventPresenter> m_presenter;
    std::unique_ptr<ContestSession> m_session;
    std::unique_ptr<ConnectionController> m_controller;
};

}  // namespace kelvara
