#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "client/ClientListener.h"
#include "client/ContestClient.h"
#include "client/ContestSession.h"
#include "client/EventTable.h"
#include "client/Settings.h"
#include "net/Socket.h"
#include "ui/LogDlg.h"

class QTimer;
class QWidget;

namespace kelvara {

class BackgroundJob;
class EventPresenter;
class SourceEditor;
class SubmissionTracker;
class WaitWindow;

// The window's side of the contest session: the connection's lifetime across threads and
// dialogs, and the commands Connect, Disconnect and Send. The session keeps the lists,
// the state and the history.
//
// The user-interface thread never waits on the network: a connect and a send run on a
// thread of their own, with a WaitWindow (and Cancel) once they take a while, and the
// window goes on taking input. A connection is stopped by holding the presenter (which
// then drops what comes) and cancelling what the client does, so the wait for its
// thread to end is short and needs nothing of this thread.
//
// User-interface thread only, except where a function says otherwise.
class ConnectionController : public QObject {
    Q_OBJECT

  public:
    // All borrowed. `owner` owns the dialogs and boxes; `editor` gives the source to
    // send; `settings` the server's address for every Connect; `history` (may be null)
    // gives the last solution's choices to the Send dialog.
    ConnectionController(QWidget* owner, const SourceEditor& editor, LogWindowOf log,
                         const Settings& settings, SubmissionTracker* history = nullptr);
    // Stops whatever runs and ends the connection.
    ~ConnectionController() override;
    // The presenter that shows the session's events, and the session. Set once, before
    // any command.
    void SetSession(EventPresenter& presenter, ContestSession& session);

    void OnConnectCommand();
    void OnDisconnectCommand();
    void OnSendCommand();
    // A connection that ended by itself (the event table's ReconnectsAfter) is made again
    // with the same address and code word: after ReconnectDelay(1), (2), ... for as long
    // as the window is open, until the contestant connects, disconnects or stops it. The
    // code word stays in this object's memory only. On by default.
    void SetAutoReconnect(bool on);
    bool AutoReconnect() const { return m_autoReconnect; }
    // The next attempt now, when one is waiting.
    void OnReconnectNowCommand();
    // No more attempts until the next Connect; one under way is cancelled.
    void OnStopReconnectingCommand();
    // True while an attempt waits or is under way.
    bool IsReconnecting() const;
    // Sends solution `id` of the history, whose send was cut, again (ContestSession::
    // ResendSolution), with a wait window as Send has.
    void ResendSolution(std::int64_t id);
    // Ends the connection and forgets it: the client, the lists and, with `clearLog`,
    // the log.
    void StopConnection(bool clearLog = true);
    // For good, before the presenter goes: nothing runs and nothing is connected after.
    // Emits nothing: it runs while the window is being destroyed.
    void Shutdown();

    // True while the client receives: from a successful Connect to the end of the
    // connection.
    bool IsConnected() const;
    // True while a connect or a send is under way.
    bool IsBusy() const;
    // "Not connected", "Connecting…", "Connected to HOST:PORT", "Contest finished",
    // "Reconnecting in N s (attempt K)" or "Reconnecting… (attempt K)".
    QString StatusText() const;
    // Connected, and the contest not over.
    bool ShowsConnected() const;
    // The session's client from a Connect command until the connection is forgotten.
    const ContestClient* Client() const { return m_hasClient ? &m_session->Client() : nullptr; }
    TaskList Tasks() const;
    CompilerList Compilers() const;
    // The compiler the Send dialog took last (on this connection, else the newest in the
    // history), when this contest's list has it.
    std::optional<CompilerInfo> LastCompiler() const;
    // The wait window of the connect or send under way, or null.
    WaitWindow* Wait() const;

    // For the presenter, on the user-interface thread.
    // An event that ends the connection was taken in: the receive loop stops now, and the
    // rest follows once no command uses the client.
    void EndConnection();
    // An event that ends the connection is being taken in: from now on the title and the
    // status no longer say "connected" (the status says "Contest finished" after the
    // end of the contest), while its box may still be open, until the next Connect.
    // When connecting again may mend it, the first attempt is timed from now: an open
    // box does not hold it back.
    // One that ends it for good (no attempt follows) empties the log once its box is
    // answered (NoteEndAnswered), or at the next Connect command if that comes first.
    void NoteConnectionEnding(ClientEvent event);
    // The box of an event that ended a connection was answered.
    void NoteEndAnswered();
    // The server answered the login with the contest's phase: the connection works, and
    // a later end starts again from the first attempt's delay.
    void NoteLoggedIn();

    // What the wait windows say.
    static QString ConnectingText(const std::string& host, std::int32_t port);
    static QString SendingText(std::int64_t sent, std::int64_t total);

  signals:
    // IsConnected or IsBusy may have changed.
    void StateChanged();
    // A short note for the status bar.
    void Told(const QString& text);
    // A solution was sent again, or its send failed: the offers may have changed.
    void ResendFinished();

  private:
    class BusyScope;
    struct SendResult;
    enum class Operation { None, Connecting, Sending };

    // `automatic`: an attempt of the reconnect, which shows no wait window and no box.
    void StartConnecting(const std::string& codeWord, bool automatic = false);
    void FinishConnecting(const std::string& codeWord);
    void StartSending(const TaskInfo& task, const CompilerInfo& compiler, std::string source);
    // Runs `send` (a first send or a resend) on a thread of its own, with a wait window
    // for `bytes` of source; it fills in the result.
    void StartSendJob(std::size_t bytes, std::function<void(SendResult&)> send);
    // The next attempt, ReconnectDelay(attempt) from now.
    void ScheduleReconnect();
    void Reconnect();
    void StopReconnecting();
    // Where the Send dialog opens. The task: the one chosen last for this file (kept
    // across starts); for a text never saved, the last one chosen (or, before any, the
    // newest solution's). The compiler: the file's choice, else the last, while it takes
    // the language the file's extension names; otherwise the compiler of that language.
    std::pair<std::int32_t, std::int32_t> Preselection(const TaskList& tasks,
                                                       const CompilerList& compilers);
    struct FileChoice {
        std::string task;
        std::string compiler;
    };
    static FileChoice ChoiceFor(const QString& path);
    static void RememberChoice(const QString& path, const std::string& task,
                               const std::string& compiler);
    static QString ChoiceKey(const QString& path);
    // A compiler of another language than the file's extension names is asked about
    // ("product.cpp looks like C++; send it as Python 3.11?"); true: send.
    bool ConfirmLanguage(const CompilerInfo& compiler);
    void FinishSending();
    void CancelOperation();
    // Stops the receive thread and whatever the client does, and closes its connection;
    // events under way or to come are dropped. The client stays.
    void Halt();
    void EndOperation();
    void FinishPendingStop();
    void ShowProgress();
    // Empties the log of a connection that ended for good, when that is still to do.
    void DropEndedLog();
    // A box of the program's own: not a server answer, not logged.
    void Tell(const std::string& text);

    QWidget* m_owner;
    const SourceEditor& m_editor;
    LogWindowOf m_log;
    const Settings& m_settings;
    EventPresenter* m_presenter = nullptr;
    // Its client is replaced only while no receive thread, connect or send uses it.
    ContestSession* m_session = nullptr;
    // False once the connection is forgotten, until the next Connect command.
    bool m_hasClient = false;
    SubmissionTracker* m_history;
    int m_busy = 0;
    bool m_stopPending = false;
    bool m_ending = false;           // see NoteConnectionEnding
    bool m_logClearPending = false;  // see NoteConnectionEnding
    bool m_shutDown = false;
    // The reconnect: the code word of the last Connect, the attempts since the last
    // working connection, and whether one is due (at m_reconnectAt) or under way.
    std::string m_codeWord;
    bool m_autoReconnect = true;
    int m_attempt = 0;
    bool m_reconnectDue = false;
    bool m_automatic = false;
    std::chrono::steady_clock::time_point m_reconnectAt;

    std::string m_lastTask;
    std::string m_lastCompiler;
    Operation m_operation = Operation::None;
    std::unique_ptr<BackgroundJob> m_job;
    std::shared_ptr<SendResult> m_sendResult;
    QPointer<WaitWindow> m_wait;
    QTimer* m_progressTimer;
    QTimer* m_reconnectTimer;
    QTimer* m_countdownTimer;
};

}  // namespace kelvara
