#include "app/MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/Kelvara.h"
#include "app/KelvaraDoc.h"
#include "app/RecoveryKeeper.h"
#include "platform/AppFolders.h"
#include "platform/BoxStack.h"
#include "platform/FitText.h"
#include "platform/KeyboardLights.h"
#include "platform/NarrowText.h"
#include "platform/Pictures.h"
#include "res/FrameResources.h"
#include "res/Languages.h"
#include "res/ResourceIds.h"
#include "ui/FindBar.h"
#include "ui/KelvaraView.h"
#include "ui/ResendBar.h"
#include "ui/SubmissionsPanel.h"
#include "ui/TestsPanel.h"

namespace kelvara {
namespace {

// The size before any geometry has been stored; CreateAdditions restores a stored one over it.
constexpr int kInitialWidth = 760;
constexpr int kInitialHeight = 540;
// Matched by index with m_indicators and with the array in UpdateIndicators, so all three must
// keep the order Caps, Num, Scroll.
constexpr int kIndicatorIds[] = {kIndicatorCaps, kIndicatorNum, kIndicatorScroll};

// The View menu's remembered check items: their keys in the settings and defaults.
struct RememberedItem {
    int command;
    const char* key;
    // Taken while the settings hold no value under the key.
    bool byDefault;
};
constexpr RememberedItem kRememberedItems[] = {
    {kCommandViewSubmissions, "View/Submissions", false},
    {kCommandViewQuietAnswers, "View/QuietAnswers", false},
    {kCommandViewWordWrap, "View/WordWrap", true},
    {kCommandViewNarrowTabs, "View/NarrowTabs", false},
    {kCommandAutoReconnect, "Actions/ReconnectAutomatically", true},
    {kCommandViewTests, "View/Tests", false},
};
// The editor's zoom (SourceEditor::Zoom) and the window's size and place, as the last
// session left them.
constexpr const char* kZoomKey = "View/Zoom";
constexpr const char* kGeometryKey = "Window/Geometry";
// The window's size and place are written this long after they change, at most once in it.
constexpr std::chrono::milliseconds kGeometryWriteDelay{1000};
constexpr int kNarrowTabColumns = 4;
constexpr int kWideTabColumns = 8;
// The Submissions panel's first width: its four columns side by side.
constexpr int kPanelWidth = 360;
// The Tests panel's first height: a few tests, and some lines of each side by side.
constexpr int kTestsPanelHeight = 240;
// Room the status bar keeps beside its panes: the message pane's least and the grip.
constexpr int kStatusSlack = 80;
// How long a status-bar message of an answer or a search stays.
constexpr int kMessageMilliseconds = 10000;

// Null for an id outside the table. The callers pass only ids from the table and use the result
// without a test.
const RememberedItem* RememberedItemOf(int id) {
    for (const RememberedItem& item : kRememberedItems) {
        if (item.command == id) return &item;
    }
    return nullptr;
}

// The status-bar prompt and the tool tip of command `id`.
std::pair<QString, QString> PromptOf(int id) {
    // One resource string holds both texts, parted by a line feed. In "Save it\nSave" the feed is
    // at 7, so the prompt is the seven characters before it and the tip starts at 8. Without a
    // feed the whole string is the prompt; without a string both are empty.
    const char* text = LoadString(id);
    if (text == nullptr) return {};
    const std::string_view all(text);
    const std::size_t feed = all.find('\n');
    if (feed == std::string_view::npos) return {FromNarrow(all), QString()};
    return {FromNarrow(all.substr(0, feed)), FromNarrow(all.substr(feed + 1))};
}

}  // namespace

CMainFrame::CMainFrame(CKelvaraApp& app) : m_app(app) {}

CMainFrame::~CMainFrame() = default;

bool CMainFrame::Create() {
    // Made first, because the document, the recovery keeper and the menu's connections all refer
    // to it.
    m_view = new CKelvaraView(m_app, this, m_app.m_timings);
    setCentralWidget(m_view);
    m_document = std::make_unique<CKelvaraDoc>(*m_view, &m_app.m_recentFiles);
    m_recovery = std::make_unique<RecoveryKeeper>(*m_document, *m_view, this);
    // The document adds an opened or saved file to the recent list before it emits this signal, so
    // the menu rebuilt here already includes the file.
    connect(m_document.get(), &CKelvaraDoc::TitleChanged, this, [this] {
        UpdateTitle();
        UpdateRecentFileMenu();
    });
    setWindowIcon(ApplicationIcon());
    resize(kInitialWidth, kInitialHeight);

    if (!CreateMenu()) return false;
    if (!CreateToolBar()) {
        std::fputs("Failed to create toolbar\n", stderr);
        return false;
    }
    if (!CreateStatusBar()) {
        std::fputs("Failed to create status bar\n", stderr);
        return false;
    }
    CreateAdditions();
    // The first fill: the signals connected so far report only later changes.
    UpdateRecentFileMenu();
    UpdateConnectionState();
    UpdateIndicators();
    // Installed on the application rather than on this window, so that keys pressed in its other
    // windows, such as a dialog, refresh the lights too. It comes last, when all that the filter
    // uses exists.
    qApp->installEventFilter(this);
    return true;
}

bool CMainFrame::CreateMenu() {
    for (const PopupTemplate& popup : MainMenu()) {
        QMenu* menu = menuBar()->addMenu(FromNarrow(popup.text));
        for (const MenuItemTemplate& item : popup.items) {
            if (item.text == nullptr) {
                menu->addSeparator();
                continue;
            }
            if (item.command == kCommandRecentFile1) {
                AddRecentFileItems(menu, FromNarrow(item.text));
                continue;
            }
            QAction* action = CommandAction(item.command);
            action->setText(FromNarrow(item.text));
            action->setEnabled(!item.grayed);
            menu->addAction(action);
        }
        if (popup.items.size() > 0 && popup.items[0].command == kCommandViewToolbar) {
            connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateViewMenu);
        }
        if (popup.items.size() > 0 && popup.items[0].command == kCommandConnect) {
            connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateConnectionCommands);
        }
    }
    for (const int id : {kCommandViewToolbar, kCommandViewStatusBar}) {
        CommandAction(id)->setCheckable(true);
        CommandAction(id)->setChecked(true);
    }
    for (const RememberedItem& item : kRememberedItems) {
        CommandAction(item.command)->setCheckable(true);
    }

    // Disconnect is offered only while there is a connection to end.
    connect(&m_view->Controller(), &ConnectionController::StateChanged, this,
            &CMainFrame::UpdateConnectionCommands);
    connect(&m_view->Controller(), &ConnectionController::StateChanged, this,
            &CMainFrame::UpdateConnectionState);
    UpdateConnectionCommands();

    std::map<QAction*, QList<QKeySequence>> keys;
    for (const AcceleratorTemplate& accelerator : MainAccelerators()) {
        QAction* action = CommandAction(accelerator.command);
        // Commands that no menu shows still need a place in the window for their keys.
        if (action->associatedObjects().isEmpty()) addAction(action);
        keys[action].append(QKeySequence(QString::fromLatin1(accelerator.keys)));
    }
    for (auto& [action, sequences] : keys) action->setShortcuts(sequences);
    // The front box is answered wherever the keyboard is: in the editor, in a dialog, or
    // in the box itself, which is a window of its own.
    CommandAction(kCommandAnswerBox)->setShortcutContext(Qt::ApplicationShortcut);

    // Editing commands are offered when they can do something, as the editor says.
    QAction* undo = CommandAction(kCommandEditUndo);
    QAction* redo = CommandAction(kCommandEditRedo);
    QAction* cut = CommandAction(kCommandEditCut);
    QAction* copy = CommandAction(kCommandEditCopy);
    QAction* paste = CommandAction(kCommandEditPaste);
    undo->setEnabled(false);
    redo->setEnabled(false);
    cut->setEnabled(false);
    copy->setEnabled(false);
    connect(m_view, &QPlainTextEdit::undoAvailable, undo, &QAction::setEnabled);
    connect(m_view, &QPlainTextEdit::redoAvailable, redo, &QAction::setEnabled);
    connect(m_view, &QPlainTextEdit::copyAvailable, cut, &QAction::setEnabled);
    connect(m_view, &QPlainTextEdit::copyAvailable, copy, &QAction::setEnabled);
    const auto updatePaste = [paste] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        paste->setEnabled(data != nullptr && data->hasText());
    };
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, paste, updatePaste);
    updatePaste();
    return m_recentFilePlaceholder != nullptr;
}

bool CMainFrame::CreateToolBar() {
    m_wndToolBar = new QToolBar(QStringLiteral("Toolbar"), this);
    m_wndToolBar->setObjectName(QStringLiteral("ToolBar128"));
    m_wndToolBar->setIconSize(QSize(kToolbarButtonWidth, kToolbarButtonHeight));
    m_wndToolBar->setMovable(true);
    m_wndToolBar->setFloatable(true);
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    for (const int id : MainToolbar()) {
        if (id == kToolbarSeparator) {
            m_wndToolBar->addSeparator();
            continue;
        }
        // One missing picture makes Create fail, and with it the start of the program.
        const QPixmap picture = LoadPicture(id);
        if (picture.isNull()) return false;
        // The same action as in the menu, so the button follows its enabled state and the menu
        // item gets the icon as well.
        QAction* action = CommandAction(id);
        action->setIcon(QIcon(picture));
        m_wndToolBar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    return true;
}

bool CMainFrame::CreateStatusBar() {
    m_wndStatusBar = statusBar();
    const char* idle = LoadString(kStringIdle);
    if (idle == nullptr) return false;
    // A normal widget: the status bar hides it while a prompt is shown, so the pane says
    // "Ready" whenever no prompt does.
    m_messagePane = new QLabel(FromNarrow(idle), m_wndStatusBar);
    // Stretch 1 hands this pane all the width that the permanent panes leave.
    m_wndStatusBar->addWidget(m_messagePane, 1);
    for (std::size_t i = 0; i < m_indicators.size(); ++i) {
        const char* text = LoadString(kIndicatorIds[i]);
        if (text == nullptr) return false;
        auto* light = new QLabel(FromNarrow(text), m_wndStatusBar);
        light->setObjectName(FromNarrow(text));
        light->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        light->setAlignment(Qt::AlignCenter);
        // One average character wider than the text, which is centred, so about half a character
        // stays free on each side.
        light->setMinimumWidth(light->sizeHint().width() + light->fontMetrics().averageCharWidth());
        m_wndStatusBar->addPermanentWidget(light);
        m_indicators[i] = light;
    }
    return true;
}

void CMainFrame::CreateAdditions() {
    m_connectionPane = new QLabel(m_wndStatusBar);
    m_connectionPane->setObjectName(QStringLiteral("ConnectionPane"));
    m_positionPane = new QLabel(m_wndStatusBar);
    m_positionPane->setObjectName(QStringLiteral("PositionPane"));
    for (QLabel* pane : {m_positionPane, m_connectionPane}) {
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Whole, however narrow the window: the message pane gives way instead.
        pane->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    // Left of the lights, which stay at the right edge as they always were: after the
    // one message pane.
    m_wndStatusBar->insertPermanentWidget(1, m_positionPane);
    m_wndStatusBar->insertPermanentWidget(2, m_connectionPane);
    const auto showPosition = [this](int line, int column) {
        m_positionPane->setText(QStringLiteral("Ln %1, Col %2").arg(line).arg(column));
        FitStatusPanes();
    };
    connect(m_view, &SourceEditor::CursorMoved, this, showPosition);
    showPosition(m_view->CursorLine(), m_view->CursorColumn());

    m_findBar = new FindBar(*m_view, this);
    addToolBar(Qt::BottomToolBarArea, m_findBar);
    connect(m_findBar, &FindBar::Told, this, &CMainFrame::ShowStatusMessage);
    connect(&m_view->Controller(), &ConnectionController::Told, this,
            &CMainFrame::ShowStatusMessage);
    connect(m_view, &CKelvaraView::Told, this, &CMainFrame::ShowStatusMessage);

    // Under the find bar, in a row of its own.
    m_resendBar = new ResendBar(this);
    addToolBarBreak(Qt::BottomToolBarArea);
    addToolBar(Qt::BottomToolBarArea, m_resendBar);
    m_resendBar->hide();
    ConnectionController& controller = m_view->Controller();
    const auto offerResend = [this] {
        if (m_view->Controller().IsConnected()) {
            m_resendBar->Offer(m_view->Session().NotSent());
        } else {
            m_resendBar->Offer({});
        }
    };
    connect(m_view, &CKelvaraView::ReadyToSend, this, offerResend);
    connect(&controller, &ConnectionController::ResendFinished, this, offerResend);
    connect(&controller, &ConnectionController::StateChanged, this, [this] {
        if (!m_view->Controller().IsConnected()) m_resendBar->Offer({});
    });
    connect(m_resendBar, &ResendBar::SendAgain, &controller, &ConnectionController::ResendSolution);
    connect(m_resendBar, &ResendBar::Dismissed, this, [this, offerResend](std::int64_t id) {
        m_view->Session().DismissNotSent(id);
        offerResend();
    });

    connect(m_view, &CKelvaraView::AnswerShown, this, [this](const QString& text) {
        if (m_view->Presenter().IsQuiet()) ShowStatusMessage(text);
    });

    const std::unique_ptr<QSettings> settings = OpenSettings();
    const auto remembered = [&](int id) {
        const RememberedItem& item = *RememberedItemOf(id);
        return settings->value(QString::fromLatin1(item.key), item.byDefault).toBool();
    };
    // A panel on screen is made now; a hidden one when first used: its widgets and its
    // reading of the history would only hold up the window's first picture, and hold
    // memory for as long as no one opens it.
    if (remembered(kCommandViewSubmissions)) Submissions()->show();
    if (remembered(kCommandViewTests)) Tests()->show();
    connect(m_document.get(), &CKelvaraDoc::TitleChanged, this, [this] {
        if (m_tests != nullptr) m_tests->SetSourcePath(m_document->GetPathName().toStdString());
    });
    // The tests written for an unsaved text (in this run or an earlier one) go with it.
    connect(m_document.get(), &CKelvaraDoc::Saved, this, [this](const QString& previous) {
        if (previous.isEmpty()) Tests()->AdoptUnsavedTests();
    });
    m_view->Presenter().SetQuiet(remembered(kCommandViewQuietAnswers));
    m_view->SetWordWrap(remembered(kCommandViewWordWrap));
    m_view->SetTabColumns(remembered(kCommandViewNarrowTabs) ? kNarrowTabColumns : kWideTabColumns);
    m_view->SetZoom(settings->value(QString::fromLatin1(kZoomKey), 0).toInt());
    m_view->Controller().SetAutoReconnect(remembered(kCommandAutoReconnect));
    UpdateConnectionCommands();
    restoreGeometry(settings->value(QString::fromLatin1(kGeometryKey)).toByteArray());
    m_geometryWrite = new QTimer(this);
    m_geometryWrite->setSingleShot(true);
    m_geometryWrite->setInterval(kGeometryWriteDelay);
    connect(m_geometryWrite, &QTimer::timeout, this, [this] {
        OpenSettings()->setValue(QString::fromLatin1(kGeometryKey), saveGeometry());
    });
    UpdateViewMenu();
}

SubmissionsPanel* CMainFrame::Submissions() {
    if (m_submissions != nullptr) return m_submissions;
    m_submissions = new SubmissionsPanel(m_view->History(), *m_view, this);
    m_submissions->hide();
    addDockWidget(Qt::RightDockWidgetArea, m_submissions);
    resizeDocks({m_submissions}, {kPanelWidth}, Qt::Horizontal);
    return m_submissions;
}

TestsPanel* CMainFrame::Tests() {
    if (m_tests != nullptr) return m_tests;
    // Below the editor: a test's input, answer and output need the window's width.
    m_tests = new TestsPanel(
        *m_view,
        [this] {
            const std::optional<CompilerInfo> compiler = m_view->Controller().LastCompiler();
            return LocalKindOf(compiler ? &*compiler : nullptr,
                               QFileInfo(m_view->FileName()).fileName().toStdString());
        },
        DataFolderPath().toStdString(), this);
    m_tests->hide();
    addDockWidget(Qt::BottomDockWidgetArea, m_tests);
    resizeDocks({m_tests}, {kTestsPanelHeight}, Qt::Vertical);
    m_tests->SetSourcePath(m_document->GetPathName().toStdString());
    connect(m_tests, &TestsPanel::Told, this, &CMainFrame::ShowStatusMessage);
    return m_tests;
}

bool CMainFrame::PanelShown(const QDockWidget* panel) const {
    return panel != nullptr && panel->isVisibleTo(this);
}

void CMainFrame::ShowStatusMessage(const QString& text) {
    // The pane is as wide as the message pane it covers; what does not fit ends between
    // words, and the whole text is the bar's tip until the next message.
    const int room = m_messagePane->width() - 2 * m_messagePane->margin() -
                     m_messagePane->fontMetrics().averageCharWidth();
    // One average character is held back as well: a pane of 400 pixels with no margin and
    // characters of 7 leaves 393 for the text.
    const QString shown = FitAtWord(text, m_wndStatusBar->fontMetrics(), room);
    // A text that fits clears the tip, or that of an earlier, longer message would stay.
    m_wndStatusBar->setToolTip(shown == text ? QString() : text);
    m_wndStatusBar->showMessage(shown, kMessageMilliseconds);
}

void CMainFrame::ToggleSetting(int id) {
    bool on = false;
    switch (id) {
        case kCommandViewSubmissions:
            on = !PanelShown(m_submissions);
            Submissions()->setVisible(on);
            break;
        case kCommandViewTests:
            on = !PanelShown(m_tests);
            Tests()->setVisible(on);
            break;
        case kCommandViewQuietAnswers:
            on = !m_view->Presenter().IsQuiet();
            m_view->Presenter().SetQuiet(on);
            break;
        case kCommandViewWordWrap:
            on = !m_view->WordWrap();
            m_view->SetWordWrap(on);
            break;
        case kCommandViewNarrowTabs:
            on = m_view->TabColumns() != kNarrowTabColumns;
            m_view->SetTabColumns(on ? kNarrowTabColumns : kWideTabColumns);
            break;
        case kCommandAutoReconnect:
            on = !m_view->Controller().AutoReconnect();
            m_view->Controller().SetAutoReconnect(on);
            break;
        default:
            return;
    }
    OpenSettings()->setValue(QString::fromLatin1(RememberedItemOf(id)->key), on);
    UpdateViewMenu();
    UpdateConnectionCommands();
}

// Finds the action of `id`, or makes it on the first call. The window owns the action and
// m_commands keeps it for later calls. Every action made here sends its id to OnCmdMsg when
// triggered, whether or not a menu shows it.
QAction* CMainFrame::CommandAction(int id) {
    auto found = m_commands.find(id);
    if (found != m_commands.end()) return found->second;
    auto* action = new QAction(this);
    action->setData(id);
    const auto [prompt, tip] = PromptOf(id);
    action->setStatusTip(prompt);
    action->setToolTip(tip);
    connect(action, &QAction::triggered, this, [this, id] { OnCmdMsg(id); });
    m_commands.emplace(id, action);
    return action;
}

// Looks without making: null for an id that CommandAction was never asked for.
QAction* CMainFrame::FindCommand(int id) const {
    const auto found = m_commands.find(id);
    return found == m_commands.end() ? nullptr : found->second;
}

bool CMainFrame::OnCmdMsg(int id) {
    if (m_view->OnCmdMsg(id) || m_document->OnCmdMsg(id)) return true;
    switch (id) {
        case kCommandViewToolbar:
            m_wndToolBar->setVisible(!m_wndToolBar->isVisibleTo(this));
            UpdateViewMenu();
            return true;
        case kCommandViewStatusBar:
            m_wndStatusBar->setVisible(!m_wndStatusBar->isVisibleTo(this));
            UpdateViewMenu();
            return true;
        case kCommandViewSubmissions:
        case kCommandViewTests:
        case kCommandViewQuietAnswers:
        case kCommandViewWordWrap:
        case kCommandViewNarrowTabs:
        case kCommandAutoReconnect:
            ToggleSetting(id);
            return true;
        case kCommandReconnectNow:
            m_view->Controller().OnReconnectNowCommand();
            return true;
        case kCommandRunTests:
            // The results are the panel's: it is shown for them.
            if (!PanelShown(m_tests)) ToggleSetting(kCommandViewTests);
            Tests()->RunTests();
            return true;
        case kCommandStopReconnecting:
            m_view->Controller().OnStopReconnectingCommand();
            return true;
        case kCommandViewZoomIn:
        case kCommandViewZoomOut:
        case kCommandViewZoomReset:
            m_view->SetZoom(id == kCommandViewZoomReset ? 0
                            : id == kCommandViewZoomIn  ? m_view->Zoom() + 1
                                                        : m_view->Zoom() - 1);
            OpenSettings()->setValue(QString::fromLatin1(kZoomKey), m_view->Zoom());
            return true;
        case kCommandAnswerBox:
            BoxStack::AnswerFront();
            return true;
        case kCommandEditFind:
            m_findBar->ShowFind();
            return true;
        case kCommandEditReplace:
            m_findBar->ShowReplace();
            return true;
        case kCommandEditRepeat:
            m_findBar->FindNext();
            return true;
        case kCommandNextPane:
        case kCommandPrevPane:
            // The window has one pane: the editor.
            m_view->setFocus();
            return true;
        default:
            return m_app.OnCmdMsg(id);
    }
}

// Makes all the slots at once, hidden, with the placeholder after them. UpdateRecentFileMenu later
// only shows, hides and relabels them: with two files, the first two slots appear and the other
// two stay hidden.
void CMainFrame::AddRecentFileItems(QMenu* menu, const QString& placeholderText) {
    for (int i = 0; i < CKelvaraApp::kRecentFileCount; ++i) {
        QAction* action = CommandAction(kCommandRecentFile1 + i);
        action->setVisible(false);
        menu->addAction(action);
        m_recentFileActions.push_back(action);
    }
    // Not a command: it only holds the place of an empty list.
    m_recentFilePlaceholder = menu->addAction(placeholderText);
    m_recentFilePlaceholder->setData(kCommandRecentFile1);
    m_recentFilePlaceholder->setStatusTip(PromptOf(kCommandRecentFile1).first);
    m_recentFilePlaceholder->setEnabled(false);
}

void CMainFrame::UpdateRecentFileMenu() {
    const QStringList& files = m_app.m_recentFiles.Files();
    for (std::size_t i = 0; i < m_recentFileActions.size(); ++i) {
        QAction* action = m_recentFileActions[i];
        const bool used = static_cast<qsizetype>(i) < files.size();
        action->setVisible(used);
        if (!used) continue;
        QString shown = files[static_cast<qsizetype>(i)];
        // A single ampersand in a menu text marks the access key, so those in the path are
        // doubled: R&D.cpp in the first slot becomes "&1 R&&D.cpp", with 1 as its key.
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The number is put in before the path, so a %1 inside a file name is not taken for a
        // place to fill.
        action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
    }
    m_recentFilePlaceholder->setVisible(files.isEmpty());
}

void CMainFrame::UpdateIndicators() {
    const KeyboardLights lights = ReadKeyboardLights();
    const bool lit[] = {lights.capsLock, lights.numLock, lights.scrollLock};
    for (std::size_t i = 0; i < m_indicators.size(); ++i) {
        // A lit light is an enabled label; an unlit one is greyed.
        if (m_indicators[i] != nullptr) m_indicators[i]->setEnabled(lit[i]);
    }
}

void CMainFrame::UpdateTitle() {
    // A changed a.cpp with a connection shown gives "a.cpp*", " - ", the application's title and "
    // [connected]".
    const QString changed = m_document->IsModified() ? QStringLiteral("*") : QString();
    const QString connected =
        m_view->Controller().ShowsConnected() ? QStringLiteral(" [connected]") : QString();
    setWindowTitle(m_document->GetTitle() + changed + QStringLiteral(" - ") +
                   FromNarrow(LoadString(kStringAppTitle)) + connected);
}

void CMainFrame::UpdateConnectionState() {
    m_connectionPane->setText(m_view->Controller().StatusText());
    // The new text may be wider or narrower, which changes the room for the other panes.
    FitStatusPanes();
    UpdateTitle();
}

void CMainFrame::FitStatusPanes() {
    // A resize may come before CreateAdditions has made the panes.
    if (m_connectionPane == nullptr) return;
    const int needed = m_connectionPane->sizeHint().width();
    // The connection pane is not among those hidden below; instead the window may not become
    // narrower than this pane and the slack.
    setMinimumWidth(needed + kStatusSlack);
    // In a window of 400 with a connection pane of 200, room starts at 120. Three lights of 40
    // bring it to 80, 40 and 0 and all stay; a position pane of 90 brings it to -90 and is hidden.
    // Room never grows again, so once one pane is hidden, no later pane with a width can show.
    int room = width() - needed - kStatusSlack;
    // In the order they keep their place: the lights, then the cursor's place.
    std::vector<QLabel*> panes(m_indicators.begin(), m_indicators.end());
    panes.push_back(m_positionPane);
    for (QLabel* pane : panes) {
        room -= pane->sizeHint().width();
        pane->setVisible(room >= 0);
    }
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FitStatusPanes();
    // Not restarted: a window dragged on and on is still written once a second.
    if (m_geometryWrite != nullptr && !m_geometryWrite->isActive()) m_geometryWrite->start();
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (m_geometryWrite != nullptr && !m_geometryWrite->isActive()) m_geometryWrite->start();
}

void CMainFrame::UpdateConnectionCommands() {
    const ConnectionController& controller = m_view->Controller();
    CommandAction(kCommandDisconnect)->setEnabled(controller.IsConnected());
    // Stop is offered for as long as reconnecting goes on, but Reconnect Now only in those moments
    // when the controller is not busy.
    CommandAction(kCommandReconnectNow)
        ->setEnabled(controller.IsReconnecting() && !controller.IsBusy());
    CommandAction(kCommandStopReconnecting)->setEnabled(controller.IsReconnecting());
    // setChecked does not emit triggered, so renewing a check here or in UpdateViewMenu does not
    // run the command again.
    CommandAction(kCommandAutoReconnect)->setChecked(controller.AutoReconnect());
}

void CMainFrame::UpdateViewMenu() {
    CommandAction(kCommandViewToolbar)->setChecked(m_wndToolBar->isVisibleTo(this));
    CommandAction(kCommandViewStatusBar)->setChecked(m_wndStatusBar->isVisibleTo(this));
    CommandAction(kCommandViewSubmissions)->setChecked(PanelShown(m_submissions));
    CommandAction(kCommandViewTests)->setChecked(PanelShown(m_tests));
    CommandAction(kCommandViewQuietAnswers)->setChecked(m_view->Presenter().IsQuiet());
    CommandAction(kCommandViewWordWrap)->setChecked(m_view->WordWrap());
    CommandAction(kCommandViewNarrowTabs)->setChecked(m_view->TabColumns() == kNarrowTabColumns);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!m_document->SaveModified()) {
        event->ignore();
        return;
    }
    event->accept();
    const std::unique_ptr<QSettings> settings = OpenSettings();
    // The panels may have been closed by their own buttons.
    settings->setValue(QString::fromLatin1(RememberedItemOf(kCommandViewSubmissions)->key),
                       PanelShown(m_submissions));
    settings->setValue(QString::fromLatin1(RememberedItemOf(kCommandViewTests)->key),
                       PanelShown(m_tests));
    settings->setValue(QString::fromLatin1(kGeometryKey), saveGeometry());
    // The program ends with this window: whatever the connection is doing ends now, not
    // when some window of it (a wait, a box) is closed along with this one.
    m_view->Controller().Shutdown();
    emit Closed();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // A key reaches its window before its widget: one look at the lights per key.
    const bool key = (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
                     watched->isWindowType();
    // Activation counts too, because a lock key may have been pressed while another program had
    // the keyboard.
    if (key || (event->type() == QEvent::WindowActivate && watched == this)) UpdateIndicators();
    // The filter only watches: the event goes on to the base class in either case.
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace kelvara
