#pragma once

#include <QMainWindow>
#include <array>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class QToolBar;

namespace kelvara {

class CKelvaraApp;
class CKelvaraDoc;
class CKelvaraView;
class FindBar;
class RecoveryKeeper;
class ResendBar;
class SubmissionsPanel;
class TestsPanel;

// The main window: the view in the middle, the main menu and its keys above it,
// the main toolbar (movable, dockable on every side) and the status bar with its message pane
// and the CAP, NUM and SCRL lights. Beyond those: the Submissions and Tests panels (hidden
// until asked for), the find bar and the offer to send a cut solution again under the editor,
// the Actions menu's reconnect items, and status panes for the cursor's place
// and the connection; the title adds "*" while the text is changed and " [connected]". Every
// command of the menu, the keys and the toolbar arrives at OnCmdMsg, which offers it to the view,
// the document, the frame and the application in that order. User-interface thread only.
class CMainFrame : public QMainWindow {
    Q_OBJECT

  public:
    // `app` is borrowed: the settings, the recent files and the application's commands.
    explicit CMainFrame(CKelvaraApp& app);
    ~CMainFrame() override;

    // Makes the view and the document and builds the bars from the resources. False, with
    // the trace line "Failed to create toolbar" or "Failed to create status bar" on
    // standard error, when a resource is missing: the window must not be used then.
    bool Create();

    // Runs command `id`; false when nobody has a command of that number.
    bool OnCmdMsg(int id);

    CKelvaraView* GetActiveView() const { return m_view; }
    CKelvaraDoc* GetActiveDocument() const { return m_document.get(); }
    // The action that issues command `id` from the menu, the toolbar or the keys; null
    // when there is none.
    QAction* FindCommand(int id) const;
    // Shows the recent files in the File menu, or the grayed "Recent File" when there are
    // none.
    void UpdateRecentFileMenu();
    // Lights CAP, NUM and SCRL as the keyboard's lights are.
    void UpdateIndicators();

    QStatusBar* m_wndStatusBar = nullptr;
    QToolBar* m_wndToolBar = nullptr;

    // The panels, each made at its first use.
    SubmissionsPanel* Submissions();
    TestsPanel* Tests();
    FindBar* Finder() const { return m_findBar; }
    // The offer to send again a solution whose send was cut.
    ResendBar* Resender() const { return m_resendBar; }
    // The recovery copy of the unsaved text, and the offer of those a crash left.
    RecoveryKeeper& Recovery() const { return *m_recovery; }
    // The status panes: the connection's state, and the cursor's line and column.
    QLabel* ConnectionPane() const { return m_connectionPane; }
    QLabel* PositionPane() const { return m_positionPane; }

  signals:
    // The user closed the window and agreed to leave the document.
    void Closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The one action of command `id`, made on first use with the command's prompt as its
    // status tip and the part after the line feed as its tool tip.
    QAction* CommandAction(int id);
    bool CreateMenu();
    // The recent files' items, hidden until used, and the grayed item that stands for an
    // empty list.
    void AddRecentFileItems(QMenu* menu, const QString& placeholderText);
    bool CreateToolBar();
    bool CreateStatusBar();
    // The panel, the find bar and the status panes, as the settings last left them.
    void CreateAdditions();
    // A check item of the View menu that the settings remember.
    void ToggleSetting(int id);
    // A message in the status bar for a while, ended between words where it is too long.
    void ShowStatusMessage(const QString& text);
    void UpdateConnectionState();
    // The connection pane is always whole: the window is never narrower than it needs,
    // and where the bar is short of room the cursor's place, then the lights, give way.
    void FitStatusPanes();
    void UpdateTitle();
    void UpdateViewMenu();
    void UpdateConnectionCommands();
    // Whether `panel` is made and shown (as the window's own, whether or not the window is).
    bool PanelShown(const QDockWidget* panel) const;

    CKelvaraApp& m_app;
    CKelvaraView* m_view = nullptr;  // owned by the window as its central widget
    std::unique_ptr<CKelvaraDoc> m_document;
    // After the document, so that it goes first.
    std::unique_ptr<RecoveryKeeper> m_recovery;
    std::map<int, QAction*> m_commands;
    QAction* m_recentFilePlaceholder = nullptr;
    std::vector<QAction*> m_recentFileActions;
    std::array<QLabel*, 3> m_indicators{};
    SubmissionsPanel* m_submissions = nullptr;
    TestsPanel* m_tests = nullptr;
    // Writes the window's size and place a moment after they change, so that a window
    // killed keeps them; null until they have been read.
    QTimer* m_geometryWrite = nullptr;
    FindBar* m_findBar = nullptr;
    ResendBar* m_resendBar = nullptr;
    QLabel* m_messagePane = nullptr;
    QLabel* m_connectionPane = nullptr;
    QLabel* m_positionPane = nullptr;
};

}  // namespace kelvara
