#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kelvara::test {

// Drives real widgets the way a user does: mouse clicks go through the window, so they
// land on whatever is on top at that place; keys go to the widget that has the focus.

// Clicks the middle of `control` through its top-level window.
void ClickControl(QWidget* control);
// Types `text` into the focus widget of `window`, one key at a time.
void TypeText(QWidget* window, const QString& text);
// Presses and releases `key` in the focus widget of `window`.
void PressKey(QWidget* window, int key);

// Runs `action` on the next modal window to appear, from the event loop of whoever
// opens it; the action is expected to end that window. So that a fault fails a test
// instead of hanging it: when no modal window appears within a few seconds, the action
// never runs; when the window is still open a few seconds after the action, it is closed.
// ModalWasMissed tells of either.
void WhenModalShown(const std::function<void(QWidget*)>& action);
// True when a WhenModalShown went wrong since the last call, which clears it.
bool ModalWasMissed();

// The contestant's side of the program's own dialogs, for the next one to open.
// The Connect dialog: `codeWord` typed, then Enter.
void AnswerConnectDialog(const QString& codeWord);
// The Send dialog: the task at `taskRow` and the compiler at `compilerRow` chosen
// through its two list dialogs with the arrow keys, then OK.
void AnswerSendDialog(int taskRow, int compilerRow);

}  // namespace kelvara::test
