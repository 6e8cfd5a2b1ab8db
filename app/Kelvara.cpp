/*
 * Starts the program and runs the commands that belong to neither the window nor the document.
 * InitInstance has to succeed before a command runs, because the handlers reach the window, and
 * through it the document, by way of m_pMainWnd. The commands that replace the text ask
 * SaveModified first and stop when it says no.
 */
#include "app/Kelvara.h"

#include "app/AboutDlg.h"
#include "app/KelvaraDoc.h"
#include "app/MainFrm.h"
#include "app/ReadSettings.h"
#include "app/RecoveryKeeper.h"
#include "platform/AppFolders.h"
#include "platform/CommonDialogs.h"
#include "res/ResourceIds.h"

namespace kelvara {

CKelvaraApp::CKelvaraApp(ClientTimings timings) : m_timings(timings) {}

CKelvaraApp::~CKelvaraApp() = default;

bool CKelvaraApp::InitInstance(const QStringList& arguments) {
    if (!ReadSettings(*this)) return false;
    SetApplicationNames();
    MoveOldSettings();
    m_recentFiles.ReadList();

    m_pMainWnd = std::make_unique<CMainFrame>(*this);
    if (!m_pMainWnd->Create()) {
        // Destroyed here so that m_pMainWnd is null whenever start-up has failed.
        m_pMainWnd.reset();
        return false;
    }
    CKelvaraDoc& document = *m_pMainWnd->GetActiveDocument();
    const bool ready =
        arguments.isEmpty() ? document.OnNewDocument() : document.OnOpenDocument(arguments.first());
    if (!ready) {
        m_pMainWnd.reset();
        return false;
    }
    m_pMainWnd->show();
    // Text that a window which died had not saved: offered before anything else.
    m_pMainWnd->Recovery().OfferRecovery();
    return true;
}

bool CKelvaraApp::OnCmdMsg(int id) {
    // The ids of the recent files are consecutive: kCommandRecentFile1 + 2 means Files()[2]. An id
    // past the end of the list still counts as handled.
    if (id >= kCommandRecentFile1 && id < kCommandRecentFile1 + kRecentFileCount) {
        const int index = id - kCommandRecentFile1;
        if (index >= m_recentFiles.Files().size()) return true;
        // A copy of its own: opening adds to the recent list while this path is still in use.
        const QString path = m_recentFiles.Files()[index];
        if (!m_pMainWnd->GetActiveDocument()->SaveModified()) return true;
        // A file that cannot be opened loses its entry; a cancelled save question above leaves the
        // list alone.
        if (!m_pMainWnd->GetActiveDocument()->OnOpenDocument(path)) m_recentFiles.Remove(path);
        m_pMainWnd->UpdateRecentFileMenu();
        return true;
    }
    switch (id) {
        case kCommandFileNew:
            OnFileNew();
            return true;
        case kCommandFileOpen:
            OnFileOpen();
            return true;
        case kCommandAppExit:
            // Only a request: closeEvent refuses it when the user cancels the save question.
            m_pMainWnd->close();
            return true;
        case kCommandAppAbout:
            OnAppAbout();
            return true;
        default:
            return false;
    }
}

void CKelvaraApp::OnFileNew() {
    CKelvaraDoc& document = *m_pMainWnd->GetActiveDocument();
    if (document.SaveModified()) document.OnNewDocument();
}

void CKelvaraApp::OnFileOpen() {
    const QString path = AskOpenFileName(m_pMainWnd.get());
    if (!path.isEmpty()) OpenDocumentFile(path);
}

bool CKelvaraApp::OpenDocumentFile(const QString& path) {
    CKelvaraDoc& document = *m_pMainWnd->GetActiveDocument();
    if (!document.SaveModified()) return false;
    return document.OnOpenDocument(path);
}

void CKelvaraApp::OnAppAbout() {
    CAboutDlg dlg(m_pMainWnd.get());
    dlg.DoModal();
}

}  // namespace kelvara
