#pragma once

// Identifiers of the program's resources: dialog templates, their controls, and the
// results with which a dialog ends. The numbers are the program's own and never change.

namespace kelvara {

// A dialog's results, which are also the ids of its OK and Cancel buttons.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
// Statics and group boxes, which nothing refers to.
constexpr int kNoControlId = -1;

constexpr int kDialogAbout = 100;
constexpr int kApplicationIcon = 128;
constexpr int kDialogConnect = 132;
constexpr int kDialogSend = 133;
constexpr int kDialogTasks = 134;
constexpr int kDialogCompilers = 136;
constexpr int kDialogLog = 141;

// Commands of the main view.
constexpr int kCommandConnect = 130;
constexpr int kCommandDisconnect = 131;
constexpr int kCommandTasks = 135;
constexpr int kCommandCompilers = 137;
constexpr int kCommandSend = 138;
constexpr int kCommandLog = 32771;
constexpr int kCommandRating = 32772;
// The editor's and the window's own commands, after the contest's.
constexpr int kCommandEditGoToLine = 32773;
constexpr int kCommandViewSubmissions = 32774;
constexpr int kCommandViewQuietAnswers = 32775;
constexpr int kCommandViewWordWrap = 32776;
constexpr int kCommandViewNarrowTabs = 32777;
constexpr int kCommandViewZoomIn = 32778;
constexpr int kCommandViewZoomOut = 32779;
constexpr int kCommandViewZoomReset = 32780;
constexpr int kCommandAnswerBox = 32781;
constexpr int kCommandReconnectNow = 32782;
constexpr int kCommandStopReconnecting = 32783;
constexpr int kCommandAutoReconnect = 32784;
constexpr int kCommandViewTests = 32785;
constexpr int kCommandRunTests = 32786;

// Commands of the frame, the document, the editor and the application.
constexpr int kCommandFileNew = 57600;
constexpr int kCommandFileOpen = 57601;
constexpr int kCommandFileSave = 57603;
constexpr int kCommandFileSaveAs = 57604;
constexpr int kCommandFilePrint = 57607;
constexpr int kCommandRecentFile1 = 57616;  // the recent files are 57616 and up
constexpr int kCommandEditCopy = 57634;
constexpr int kCommandEditCut = 57635;
constexpr int kCommandEditFind = 57636;
constexpr int kCommandEditPaste = 57637;
constexpr int kCommandEditRepeat = 57640;
constexpr int kCommandEditReplace = 57641;
constexpr int kCommandEditUndo = 57643;
constexpr int kCommandEditRedo = 57644;
constexpr int kCommandAppAbout = 57664;
constexpr int kCommandAppExit = 57665;
constexpr int kCommandNextPane = 57680;
constexpr int kCommandPrevPane = 57681;
constexpr int kCommandViewToolbar = 59392;
constexpr int kCommandViewStatusBar = 59393;

// The menu, accelerators, toolbar, icon and document strings of the main window.
constexpr int kMainFrameResource = 128;

// Strings: the application title, the status bar's idle text, its indicators.
constexpr int kStringAppTitle = 57344;
constexpr int kStringIdle = 57345;
constexpr int kIndicatorCaps = 59137;
constexpr int kIndicatorNum = 59138;
constexpr int kIndicatorScroll = 59139;

constexpr int kControlPassword = 1000;
constexpr int kControlTaskList = 1001;
constexpr int kControlCompilerList = 1004;
constexpr int kControlChosenTask = 1005;
constexpr int kControlChooseTask = 1006;
constexpr int kControlChosenCompiler = 1007;
constexpr int kControlChooseCompiler = 1008;
constexpr int kControlLogList = 1009;

}  // namespace kelvara
