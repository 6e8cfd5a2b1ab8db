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

constexpr int kControlPassword = 1000;
constexpr int kControlTaskList = 1001;
constexpr int kControlCompilerList = 1004;
constexpr int kControlChosenTask = 1005;
constexpr int kControlChooseTask = 1006;
constexpr int kControlChosenCompiler = 1007;
constexpr int kControlChooseCompiler = 1008;
constexpr int kControlLogList = 1009;

}  // namespace kelvara
