#pragma once

#include <string_view>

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

// Shows a modal box owned by `owner` (null: none) with narrow (Windows-1251) `text` and
// `caption` (empty: the application title) and returns the button pressed; closing an Ok
// box counts as Ok, closing a Yes/No question as No, closing a Yes/No/Cancel one as Cancel. While a
// MessageBoxRecorder exists, the box is recorded and answered by it instead. User-interface thread
// only.
MessageResult ShowMessageBox(QWidget* owner, std::string_view text, std::string_view caption,
                             MessageButtons buttons, MessageIcon icon);

}  // namespace kelvara
