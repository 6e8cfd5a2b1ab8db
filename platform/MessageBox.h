#pragma once

#include <QPointer>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace kelvara {

enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageIcon { None, Error, Question, Warning, Information };
// Numbered like a dialog's results, so that a box and a dialog answer alike.
enum class MessageResult { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

// The caption of a box that names none.
constexpr std::string_view kApplicationTitle = "Kelvara";
// The caption that the system gives a box shown before the program has a window.
constexpr std::string_view kSystemDefaultCaption = "Error";

// Shows a modal box owned by `owner` (null: none) with UTF-8 `text` and `caption`
// (empty: the application title) and returns the button pressed; closing an Ok
// box counts as Ok, closing a Yes/No question as No, closing a Yes/No/Cancel one as Cancel. While a
// MessageBoxRecorder exists, the box is recorded and answered by it instead. User-interface thread
// only. Long words wrap: a server's text without blanks is shown whole.
MessageResult ShowMessageBox(QWidget* owner, std::string_view text, std::string_view caption,
                             MessageButtons buttons, MessageIcon icon);

// Keys typed into a box this soon after it appears are ignored: a contestant typing when
// a box takes the focus must not answer it unseen.
constexpr std::chrono::milliseconds kTypingGuard{600};

// A box that opens this soon after a key was typed in another of the program's windows
// does not take the focus: the keys go on reaching the text they were meant for.
constexpr std::chrono::milliseconds kTypingPause{2000};

// The same box, but it blocks no window (the user may go on typing in the main window,
// or close it) and this returns at once. `answered` runs on the user-interface thread
// with the button pressed when the box closes; a box destroyed unanswered never calls it.
// Keys in its first `typingGuard` are ignored; the mouse works at once. Opened within
// kTypingPause of a key typed elsewhere, it shows without the focus and the owner's
// window asks for attention (BoxStack tells where the focus goes when it closes). Returns the box,
// or null when a MessageBoxRecorder answered it (`answered` has run then).
QPointer<QWidget> OpenMessageBox(QWidget* owner, std::string_view text, std::string_view caption,
                                 MessageButtons buttons, MessageIcon icon,
                                 std::chrono::milliseconds typingGuard,
                                 std::function<void(MessageResult)> answered);

// A modal box whose buttons are `choices` (UTF-8 labels; the first is the default) and
// returns the index of the one pressed, or -1 when the box was closed (Escape, the close
// box). While a MessageBoxRecorder exists, it records the box (its `choices` filled in) and
// gives the answer QueueChoice queued, -1 without one. User-interface thread only.
int AskChoice(QWidget* owner, std::string_view text, std::string_view caption,
              const std::vector<std::string>& choices, MessageIcon icon);

// A modal window that shows a long UTF-8 `text` (a list of differences) read-only in a
// fixed-width font, with Close. Recorded by a MessageBoxRecorder as an Ok box instead.
void ShowLongText(QWidget* owner, std::string_view caption, std::string_view text);

}  // namespace kelvara
