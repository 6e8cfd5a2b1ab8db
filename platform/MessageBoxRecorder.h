#pragma once

#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MessageBox.h"

class QPrinter;
class QWidget;

namespace kelvara {

struct ShownMessageBox {
    const QWidget* owner;  // for comparison only; may be gone by the time it is read
    std::string text;      // the exact UTF-8 bytes
    std::string caption;   // as shown, the application title filled in
    MessageButtons buttons;
    MessageIcon icon;
    std::chrono::milliseconds typingGuard{0};  // how long it ignores keys
    bool blocksWindows = true;                 // false: opened by OpenMessageBox
    std::vector<std::string> choices{};        // AskChoice's buttons; empty for the others
};

// The test seam of ShowMessageBox, OpenMessageBox and of the file, print and number dialogs
// (CommonDialogs): while one exists, every box is recorded and answered from a queue at once, and
// every other dialog is answered from queues of its own, so no test waits on a modal loop.
// At most one exists at a time.
class MessageBoxRecorder {
  public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // The recorder in force, or null.
    static MessageBoxRecorder* Active();

    // The answer to the next unanswered box, in order. A box with no answer queued gets
    // the answer that changes nothing: Ok, No for a Yes/No question, else Cancel.
    void QueueAnswer(MessageResult answer);
    // The file name that the next open or save dialog chooses; empty: it is cancelled, as
    // is every dialog with no name queued.
    void QueueFileName(const QString& path);
    // The number that the next number dialog gives; 0: it is cancelled, as is every
    // dialog with no number queued.
    void QueueNumber(int number);
    // The index that the next AskChoice box returns; one with none queued is closed (-1).
    void QueueChoice(int index);
    // What the next print dialog does to the printer; its result is the dialog's. A
    // dialog with nothing queued is cancelled.
    void QueuePrintDialog(std::function<bool(QPrinter&)> answer);
    // The number of file and print dialogs answered so far.
    int DialogsAnswered() const;
    // Every box recorded so far, oldest first.
    std::vector<ShownMessageBox> Shown() const;
    // Runs `whileShown` for each box after it is recorded and before it is answered, on
    // the thread that shows it, as if the box stood open meanwhile (null: none).
    void WhileShown(std::function<void(const ShownMessageBox&)> whileShown);

    // Called by ShowMessageBox in place of showing the box.
    MessageResult Record(ShownMessageBox box);
    // Called by the file and print dialogs in place of showing themselves.
    QString NextFileName();
    int NextNumber();
    // Called by AskChoice in place of showing the box: records it, returns the answer.
    int RecordChoice(ShownMessageBox box);
    bool AnswerPrintDialog(QPrinter& printer);

  private:
    // Keeps `box` and runs the WhileShown hook on it.
    void Remember(const ShownMessageBox& box);

    mutable std::mutex mutex;
    std::vector<ShownMessageBox> shown;
    std::deque<MessageResult> answers;
    std::function<void(const ShownMessageBox&)> hook;
    std::deque<QString> fileNames;
    std::deque<int> numbers;
    std::deque<int> choiceAnswers;
    std::deque<std::function<bool(QPrinter&)>> printAnswers;
    int dialogsAnswered = 0;
};

}  // namespace kelvara
