#pragma once

#include <QFont>
#include <QPlainTextEdit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/Settings.h"
#include "client/ClientListener.h"
#include "client/ContestClient.h"
#include "platform/TextEncoding.h"

namespace kelvara {

class CLogDlg;

// The main view: the editor of the solution source, and the controller of the one
// connection to the contest server, whose events it presents as message boxes and log
// lines.
//
// Threads: commands run on the user-interface thread. Events arrive on the receive
// thread, which hands each presentation (box, log line, new list) to the user-interface
// thread and waits for it, so no further reply is read while a box is open. An event
// that ends the connection only stops the receive loop there; the rest of the end runs
// on the user-interface thread once the event has returned. The user-interface thread
// never waits without processing events, and no command uses the client while another
// one still does.
class CKelvaraView : public QPlainTextEdit, public ClientListener {
    Q_OBJECT

  public:
    // `settings` is borrowed: the server's address for every Connect command. `timings`
    // go to every client the view makes.
    explicit CKelvaraView(const Settings& settings, QWidget* parent = nullptr,
                          ClientTimings timings = ClientTimings());
    // Ends a running receive thread first, processing events while it waits.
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

    // Ends the current connection and clears the lists and the log. User-interface
    // thread only.
    void StopConnection();

    // The editor's text as bytes in m_encoding, every line break as CR LF. False when a
    // character has no form in m_encoding; `offending` then names it.
    bool SourceText(std::string& bytes, std::string* offending = nullptr) const;

    void OnConnectionLost() override;
    void OnUnhandledReply(const Message& reply) override;
    void OnWaitForStart() override;
    void OnSolutionQueued(const std::string& taskId) override;
    void OnAccepted() override;
    void OnConnectionClosed() override;
    void OnTestResult(const std::string& taskId, std::int32_t result, const std::string& message,
                      const std::string& testNumber) override;
    void OnSpare1(const std::string& unused) override;
    void OnSpare2(const std::string& unused) override;
    void OnRatingPart(const std::string& timeFrom) override;
    void OnContestStarted() override;
    void OnTaskAlreadySolved(const std::string& taskId) override;
    void OnTaskList(const TaskList& tasks) override;
    void OnCompilerList(const CompilerList& compilers) override;
    void OnRating(const std::string& host, const std::string& port, const std::string& db) override;
    void OnContestFinished() override;
    void OnServerAddress(const std::string& serverName, const std::string& hostName) override;
    void OnAccessDenied() override;
    void OnChannelMismatch() override;
    void OnDisqualified() override;
    void OnContentLengthMissing() override;
    void OnUnknownError(const std::string& message) override;
    void OnWrongCodeWord() override;
    void OnReply407() override;
    void OnReply408() override;
    void OnContestNotStarted() override;
    void OnServerError(const std::string& message) override;
    void OnVersionNotSupported() override;

    // Replaced and emptied only on the user-interface thread, and only while no receive
    // thread runs; the receive thread reads it during events.
    std::unique_ptr<ContestClient> m_client;
    // The last lists the server sent. User-interface thread only.
    TaskList m_tasks;
    CompilerList m_compilers;
    QFont m_font;
    std::unique_ptr<CLogDlg> m_logDlg;
    // How SourceText writes the editor's text: UTF-8 for a new document.
    TextEncoding m_encoding = TextEncoding::Utf8;

  private:
    class BusyScope;

    // Receive thread: runs `present` on the user-interface thread and waits for it.
    // False, with nothing run, once the view is going away.
    bool Present(const std::function<void()>& present);
    // Receive thread: a box with `text`, then the same log line. False, with nothing
    // shown, once the view is going away.
    bool Show(const std::string& text);
    // Receive thread: the same, then the end of the connection.
    void ShowAndEnd(const std::string& text);
    // User-interface thread: a box with `text` and `caption`, then the log line.
    void BoxThenLine(const std::string& text, const std::string& caption,
                     const std::string& logLine);
    // User-interface thread: a box of the view's own (not a server answer, not logged).
    void Tell(const std::string& text);
    // User-interface thread: the end of the connection that an ending event asked for,
    // unless a command still uses the client; the command's end runs it then.
    void FinishPendingStop();

    const Settings& m_settings;
    const ClientTimings m_timings;
    // User-interface thread only.
    int m_busy = 0;
    bool m_stopPending = false;
    bool m_closing = false;
};

}  // namespace kelvara
