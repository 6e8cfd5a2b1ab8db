/*
 * Holds what the main window shows and answers to as constant tables: pop-up menus, keyboard
 * shortcuts, toolbar buttons and strings. A command's id ties the tables together, so the same id
 * can stand on a menu item, a key combination and a button, and also lead LoadString to its
 * prompt. The accessor functions hand out spans and pointers into static data, which the caller
 * neither frees nor changes and which stay valid for the whole run. Nothing here changes at run
 * time, so the accessors can be called in any order.
 */
#include "res/FrameResources.h"

#include "res/ResourceIds.h"

namespace kelvara {
namespace {

// The keys after the tab are only text shown beside the item; the shortcut itself works through
// the row in kMainAccelerators, so changing one means changing both. A separator has null text and
// command 0, so code walking the items has to test the text before using it. "Recent File" is the
// one item here that starts grayed.
constexpr MenuItemTemplate kFileMenu[] = {
    {"&New\tCtrl+N", kCommandFileNew, false},
    {"&Open...\tCtrl+O", kCommandFileOpen, false},
    {"&Save\tCtrl+S", kCommandFileSave, false},
    {"Save &As...", kCommandFileSaveAs, false},
    {nullptr, 0, false},
    {"Recent File", kCommandRecentFile1, true},
    {nullptr, 0, false},
    {"E&xit", kCommandAppExit, false},
};

// Undo, Cut, Copy and Paste each answer to a second key combination as well, listed in
// kMainAccelerators (Alt+Backspace, Shift+Delete, Ctrl+Insert, Shift+Insert). The menu shows just
// the first of the two.
constexpr MenuItemTemplate kEditMenu[] = {
    {"&Undo\tCtrl+Z", kCommandEditUndo, false},
    {nullptr, 0, false},
    {"Cu&t\tCtrl+X", kCommandEditCut, false},
    {"&Copy\tCtrl+C", kCommandEditCopy, false},
    {"&Paste\tCtrl+V", kCommandEditPaste, false},
    // Ours: what an editor of code needs.
    {nullptr, 0, false},
    {"&Find...\tCtrl+F", kCommandEditFind, false},
    {"R&eplace...\tCtrl+H", kCommandEditReplace, false},
    {"Find &Next\tF3", kCommandEditRepeat, false},
    {"&Go to Line...\tCtrl+G", kCommandEditGoToLine, false},
    {"&Redo\tCtrl+Y", kCommandEditRedo, false},
};

// "&Disconnect" is ours: the command existed, but nothing issued it.
constexpr MenuItemTemplate kActionsMenu[] = {
    {"&Connect", kCommandConnect, false},
    {"&Disconnect", kCommandDisconnect, false},
    {nullptr, 0, false},
    {"&Tasks", kCommandTasks, false},
    {"C&ompilers", kCommandCompilers, false},
    {"&Log", kCommandLog, false},
    {"&Rating", kCommandRating, false},
    {nullptr, 0, false},
    {"&Send", kCommandSend, false},
    // Ours: the connection made again by itself.
    {nullptr, 0, false},
    {"Reconnect &Now", kCommandReconnectNow, false},
    {"Sto&p Reconnecting", kCommandStopReconnecting, false},
    {"Reconnect &Automatically", kCommandAutoReconnect, false},
    // Ours: the solution's own tests, run before it is sent.
    {nullptr, 0, false},
    {"Run T&ests\tCtrl+R", kCommandRunTests, false},
};

// Several of these items switch something on or off, but a MenuItemTemplate has no field for a
// check mark, so the current state has to be kept and shown by the code that builds the menu. The
// last plus in "Ctrl++" is the key itself, not a joiner.
constexpr MenuItemTemplate kViewMenu[] = {
    {"&Toolbar", kCommandViewToolbar, false},
    {"&Status Bar", kCommandViewStatusBar, false},
    // Ours: the history panel and two settings.
    {nullptr, 0, false},
    {"S&ubmissions", kCommandViewSubmissions, false},
    {"&Quiet Answers", kCommandViewQuietAnswers, false},
    {"&Word Wrap", kCommandViewWordWrap, false},
    {"&Tabs of 4 Columns", kCommandViewNarrowTabs, false},
    {"T&ests", kCommandViewTests, false},
    {nullptr, 0, false},
    {"Zoom &In\tCtrl++", kCommandViewZoomIn, false},
    {"Zoom &Out\tCtrl+-", kCommandViewZoomOut, false},
    {"&Actual Size\tCtrl+0", kCommandViewZoomReset, false},
};

// A menu of one item still needs to be an array, because PopupTemplate takes its items as a span.
constexpr MenuItemTemplate kHelpMenu[] = {
    {"&About Kelvara...", kCommandAppAbout, false},
};

// Pop-ups stand in the order in which the menu bar presents them. Each span takes its length from
// its array, so an item added to a menu above needs no count changed here, while a new pop-up
// needs its array defined before this table.
constexpr PopupTemplate kMainMenu[] = {
    {"&File", kFileMenu}, {"&Edit", kEditMenu}, {"&Actions", kActionsMenu},
    {"&View", kViewMenu}, {"&Help", kHelpMenu},
};

// Several rows may name the same command, as Ctrl++ and Ctrl+= both zoom in, but a key combination
// appears in one row only; a second row for the same keys would make the choice of command
// ambiguous. Before adding a row, look for its keys in the whole table, since the rows are not
// sorted. Next Pane and Previous Pane (F6, Shift+F6) have no menu item here, so these rows are
// their keyboard access.
constexpr AcceleratorTemplate kMainAccelerators[] = {
    {"Ctrl+N", kCommandFileNew},
    {"Ctrl+O", kCommandFileOpen},
    {"Ctrl+S", kCommandFileSave},
    {"Ctrl+Z", kCommandEditUndo},
    {"Alt+Backspace", kCommandEditUndo},
    {"Ctrl+X", kCommandEditCut},
    {"Shift+Delete", kCommandEditCut},
    {"Ctrl+C", kCommandEditCopy},
    {"Ctrl+Insert", kCommandEditCopy},
    {"Ctrl+V", kCommandEditPaste},
    {"Shift+Insert", kCommandEditPaste},
    {"F6", kCommandNextPane},
    {"Shift+F6", kCommandPrevPane},
    {"Ctrl+F", kCommandEditFind},
    {"Ctrl+H", kCommandEditReplace},
    {"F3", kCommandEditRepeat},
    {"Ctrl+G", kCommandEditGoToLine},
    // Kelvara's own, after the original's, each free in the common editors (Ctrl+Shift+S
    // stays for Save As): Send from the keyboard without leaving the text, and the
    // connection, the log and the Submissions panel.
    {"Ctrl+Return", kCommandSend},
    {"Ctrl+Enter", kCommandSend},
    {"Ctrl+Shift+C", kCommandConnect},
    {"Ctrl+Shift+L", kCommandLog},
    {"Ctrl+Shift+H", kCommandViewSubmissions},
    {"Ctrl+Y", kCommandEditRedo},
    // The server's box in front answered without leaving the text.
    {"Ctrl+Shift+A", kCommandAnswerBox},
    {"Ctrl++", kCommandViewZoomIn},
    {"Ctrl+=", kCommandViewZoomIn},
    {"Ctrl+-", kCommandViewZoomOut},
    {"Ctrl+0", kCommandViewZoomReset},
    // The solution's own tests, from the keyboard as editors of code run them.
    {"Ctrl+R", kCommandRunTests},
    // File, Exit, as the desktop's programs end.
    {"Ctrl+Q", kCommandAppExit},
};

// Ten entries make eight buttons in three groups, because two of them are separators. A separator
// is the value 0 in the same list as the commands, so no button's command may ever be 0. Print is
// offered here without an item in the File menu.
constexpr int kMainToolbar[] = {
    kCommandFileNew,  kCommandFileOpen,  kCommandFileSave,  kToolbarSeparator, kCommandEditCut,
    kCommandEditCopy, kCommandEditPaste, kToolbarSeparator, kCommandFilePrint, kCommandAppAbout,
};

// One row of the string table. Rows are found by id alone, so their order carries no meaning, and
// ids of commands, of indicators such as "CAP" and of the program's own strings share one number
// space in which each must be unique. The row for kMainFrameResource does not follow the form of
// prompt and tip: it is seven fields divided by line feeds, some of them empty, so its line feeds
// must be kept even where nothing stands between them.
struct StringEntry {
    // Either a named constant or a plain number; both are compared in the same way.
    int id;
    // Points to a string literal, which is why LoadString can return it without copying.
    const char* text;
};

// The program's own strings, then the window framework's usual wording for its commands
// and indicators. 57607 (Print) has none: its button shows no prompt and no tip.
constexpr StringEntry kStrings[] = {
    {kMainFrameResource, "Kelvara\n\nKelvara\n\n\nKelvara.Document\nKelvara.Document"},
    {kStringAppTitle, "Kelvara"},
    {kStringIdle, "Ready"},
    {kCommandConnect, "Connect to server"},
    {kCommandDisconnect, "Disconnect from server"},
    {kCommandTasks, "Show task's window"},
    {kCommandCompilers, "Show compiler's window"},
    {kCommandLog, "Show log's window"},
    {kCommandRating, "Show rating window"},
    {kCommandSend, "Send solution to checking"},
    {kCommandEditGoToLine, "Move to a line of the text by its number\nGo to Line"},
    {kCommandViewSubmissions, "Show or hide the solutions sent and their verdicts\nSubmissions"},
    {kCommandViewQuietAnswers,
     "Show the server's answers in the log, the status bar and a notification, without a "
     "box\nQuiet Answers"},
    {kCommandViewWordWrap, "Wrap long lines at the window's edge\nWord Wrap"},
    {kCommandViewNarrowTabs, "Make a tab as wide as 4 spaces instead of 8\nTabs of 4 Columns"},
    {kCommandViewZoomIn, "Make the editor's text larger\nZoom In"},
    {kCommandViewZoomOut, "Make the editor's text smaller\nZoom Out"},
    {kCommandViewZoomReset, "Show the editor's text at its usual size\nActual Size"},
    {kCommandAnswerBox, "Answer the message box in front\nAnswer Box"},
    {kCommandViewTests, "Show or hide the solution's own tests and their results\nTests"},
    {kCommandRunTests, "Compile the text and run it on its own tests\nRun Tests"},
    {kCommandReconnectNow, "Connect again now instead of waiting\nReconnect Now"},
    {kCommandStopReconnecting, "Stop connecting again by itself\nStop Reconnecting"},
    {kCommandAutoReconnect,
     "Connect again by itself when the connection to the server is lost\nReconnect "
     "Automatically"},
    {57600, "Create a new document\nNew"},
    {57601, "Open an existing document\nOpen"},
    {57602, "Close the active document\nClose"},
    {57603, "Save the active document\nSave"},
    {57604, "Save the active document with a new name\nSave As"},
    {57616, "Open this document"},
    {57617, "Open this document"},
    {57618, "Open this document"},
    {57619, "Open this document"},
    {57620, "Open this document"},
    {57621, "Open this document"},
    {57622, "Open this document"},
    {57623, "Open this document"},
    {57624, "Open this document"},
    {57625, "Open this document"},
    {57626, "Open this document"},
    {57627, "Open this document"},
    {57628, "Open this document"},
    {57629, "Open this document"},
    {57630, "Open this document"},
    {57631, "Open this document"},
    {57632, "Erase the selection\nErase"},
    {57633, "Erase everything\nErase All"},
    {57634, "Copy the selection and put it on the Clipboard\nCopy"},
    {57635, "Cut the selection and put it on the Clipboard\nCut"},
    {57636, "Find the specified text\nFind"},
    {57637, "Insert Clipboard contents\nPaste"},
    {57640, "Repeat the last action\nRepeat"},
    {57641, "Replace specific text with different text\nReplace"},
    {57642, "Select the entire document\nSelect All"},
    {57643, "Undo the last action\nUndo"},
    {57644, "Redo the previously undone action\nRedo"},
    {57653, "Split the active window into panes\nSplit"},
    {57664, "Display program information, version number and copyright\nAbout"},
    {57665, "Quit the application; prompts to save documents\nExit"},
    {57680, "Switch to the next window pane\nNext Pane"},
    {57681, "Switch back to the previous window pane\nPrevious Pane"},
    {59136, "EXT"},
    {59137, "CAP"},
    {59138, "NUM"},
    {59139, "SCRL"},
    {59140, "OVR"},
    {59141, "REC"},
    {59392, "Show or hide the toolbar\nToggle ToolBar"},
    {59393, "Show or hide the status bar\nToggle StatusBar"},
};

}  // namespace

// The pop-ups and the item spans inside them refer to static arrays, so a caller may keep them
// instead of copying.
std::span<const PopupTemplate> MainMenu() {
    return kMainMenu;
}

// The span covers alternative keys too, so a caller that wants one shortcut per command has to
// choose among the rows, for example the first: Ctrl+Z comes before Alt+Backspace for Undo.
std::span<const AcceleratorTemplate> MainAccelerators() {
    return kMainAccelerators;
}

// The span counts separators as entries, so an index into it is not the number of a button: Cut is
// at index 4 but is the fourth button.
std::span<const int> MainToolbar() {
    return kMainToolbar;
}

// Searches from the top and stops at the first match, so a second row with the same id would never
// be returned. For example, 57601 gives "Open an existing document\nOpen", which holds a prompt
// and a tip, while 57616 gives "Open this document", which has no line feed and so no tip.
const char* LoadString(int id) {
    for (const StringEntry& entry : kStrings) {
        if (entry.id == id) return entry.text;
    }
    // Null is an ordinary result, not a failure: the Print button on the toolbar has no row, so a
    // caller has to test the pointer before reading a prompt from it.
    return nullptr;
}

}  // namespace kelvara
