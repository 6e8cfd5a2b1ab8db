#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MessageBox.h"

class QWidget;

namespace kelvara {

struct ShownMessageBox {
    const QWidget* owner;  // for comparison only; may be gone by the time it is read
    std::string text;      // the exact narrow bytes
    std::string caption;   // as shown, the application title filled in
    MessageButtons buttons;
    MessageIcon icon;
};

// The test seam of ShowMessageBox: while one exists, every box is recorded and answered
// from a queue at once, so no test waits on a modal loop. At most one exists at a time.
class MessageBoxRecorder {
  public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // The recorder in force, or null.
    static MessageBoxRecorder* Active();

    // The answer to the next unanswered box, in order. A box with no answer queued gets
    // Ok, or No for a question: the answer that changes nothing.
    void QueueAnswer(MessageResult answer);
    // Every box recorded so far, oldest first.
    std::vector<ShownMessageBox> Shown() const;
    // Runs `whileShown` for each box after it is recorded and before it is answered, on
    // the thread that shows it, as if the box stood open meanwhile (null: none).
    void WhileShown(std::function<void(const ShownMessageBox&)> whileShown);

    // Called by ShowMessageBox in place of showing the box.
    MessageResult Record(ShownMessageBox box);

  private:
    mutable std::mutex mutex;
    std::vector<ShownMessageBox> shown;
    std::deque<MessageResult> answers;
    std::function<void(const ShownMessageBox&)> hook;
};

}  // namespace kelvara
