#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace kelvara {
class CKelvaraApp;
}

namespace kelvara::test {

class TempDir;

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

// The whole program, started in `folder` with an ini.txt naming 127.0.0.1:`port` and a
// receive pause of 5 ms, its main window active; null when it did not start or its
// window never became active.
std::unique_ptr<CKelvaraApp> StartProgram(const TempDir& folder, std::uint16_t port);

// The contestant's side of the program's own dialogs, for the next one to open.
// The Connect dialog: `codeWord` typed, then Enter.
void AnswerConnectDialog(const QString& codeWord);
// The Send dialog: the task at `taskRow` and the compiler at `compilerRow` chosen
// through its two list dialogs with the arrow keys, then OK.
void AnswerSendDialog(int taskRow, int compilerRow);

}  // namespace kelvara::test
