#pragma once

#include <QStringList>
#include <memory>

#include "client/ContestClient.h"
#include "client/Settings.h"
#include "platform/RecentFileList.h"

namespace kelvara {

class CMainFrame;

// The application: its start-up, the settings it keeps for the whole run (m_host and
// m_port, from Settings), the recent-file list and its own commands (New, Open, the
// recent files, Exit, About). Exactly one exists, made after the QApplication and on its
// thread.
class CKelvaraApp : public Settings {
  public:
    static constexpr int kRecentFileCount = 4;

    // `timings` go to every client of the view.
    explicit CKelvaraApp(ClientTimings timings = ClientTimings());
    ~CKelvaraApp();
    CKelvaraApp(const CKelvaraApp&) = delete;
    CKelvaraApp& operator=(const CKelvaraApp&) = delete;

    // Start-up: reads ini.txt (telling the user and returning false when it cannot, with
    // no window made), sets up the per-user settings and the recent files, makes the
    // main window, opens the file that `arguments` (the command line after the program's
    // name) names or starts an empty document, and shows the window. False: the program
    // must end.
    bool InitInstance(const QStringList& arguments);

    // Runs an application command; false for any other.
    bool OnCmdMsg(int id);
    void OnFileNew();
    void OnFileOpen();
    // Leaves the current document (asking first when it was changed) for the file at
    // `path`. False when the user cancelled or the file could not be opened.
    bool OpenDocumentFile(const QString& path);
    void OnAppAbout();

    // The main window, once InitInstance has made it.
    std::unique_ptr<CMainFrame> m_pMainWnd;
    RecentFileList m_recentFiles{kRecentFileCount};
    const ClientTimings m_timings;
};

}  // namespace kelvara
