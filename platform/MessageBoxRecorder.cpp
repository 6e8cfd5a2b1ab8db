/*
 * Answers boxes and dialogs at once from queues filled beforehand. A box first goes through
 * Remember, which stores it and runs the hook, and only then takes its answer, so with an empty
 * queue the hook can still queue the answer to the box it was given. One mutex guards the queues,
 * the record and the dialog counter; the recorder in force is found through an atomic pointer
 * instead.
 */
#include "platform/MessageBoxRecorder.h"

#include <atomic>
#include <cassert>
#include <utility>

namespace kelvara {
namespace {

std::atomic<MessageBoxRecorder*> activeRecorder{nullptr};

}  // namespace

MessageBoxRecorder::MessageBoxRecorder() {
    // The exchange stays outside the assertion, which NDEBUG removes: the recorder must be
    // registered in such a build too.
    [[maybe_unused]] MessageBoxRecorder* previous = activeRecorder.exchange(this);
    assert(previous == nullptr && "only one MessageBoxRecorder at a time");
}

MessageBoxRecorder::~MessageBoxRecorder() {
    activeRecorder.store(nullptr);
}

MessageBoxRecorder* MessageBoxRecorder::Active() {
    return activeRecorder.load();
}

void MessageBoxRecorder::QueueAnswer(MessageResult answer) {
    std::lock_guard lock(mutex);
    answers.push_back(answer);
}

std::vector<ShownMessageBox> MessageBoxRecorder::Shown() const {
    std::lock_guard lock(mutex);
    return shown;
}

void MessageBoxRecorder::WhileShown(std::function<void(const ShownMessageBox&)> whileShown) {
    std::lock_guard lock(mutex);
    hook = std::move(whileShown);
}

void MessageBoxRecorder::QueueChoice(int index) {
    std::lock_guard lock(mutex);
    choiceAnswers.push_back(index);
}

void MessageBoxRecorder::Remember(const ShownMessageBox& box) {
    std::function<void(const ShownMessageBox&)> whileShown;
    {
        std::lock_guard lock(mutex);
        shown.push_back(box);
        // A copy, so that a WhileShown call made during the run cannot replace the function being
        // executed.
        whileShown = hook;
    }
    // Unlocked: the hook may look at what was shown, or wait for more.
    if (whileShown) whileShown(box);
}

int MessageBoxRecorder::RecordChoice(ShownMessageBox box) {
    Remember(box);
    std::lock_guard lock(mutex);
    if (choiceAnswers.empty()) return -1;
    const int answer = choiceAnswers.front();
    choiceAnswers.pop_front();
    return answer;
}

MessageResult MessageBoxRecorder::Record(ShownMessageBox box) {
    Remember(box);
    // Locked only after Remember has returned: std::mutex is not recursive, and Remember takes it
    // too.
    std::lock_guard lock(mutex);
    if (!answers.empty()) {
        const MessageResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    switch (box.buttons) {
        case MessageButtons::YesNo:
            return MessageResult::No;
        case MessageButtons::YesNoCancel:
            return MessageResult::Cancel;
        case MessageButtons::Ok:
            break;
    }
    return MessageResult::Ok;
}

void MessageBoxRecorder::QueueFileName(const QString& path) {
    std::lock_guard lock(mutex);
    fileNames.push_back(path);
}

void MessageBoxRecorder::QueuePrintDialog(std::function<bool(QPrinter&)> answer) {
    std::lock_guard lock(mutex);
    printAnswers.push_back(std::move(answer));
}

int MessageBoxRecorder::DialogsAnswered() const {
    std::lock_guard lock(mutex);
    return dialogsAnswered;
}

QString MessageBoxRecorder::NextFileName() {
    std::lock_guard lock(mutex);
    // Counted before the queue is looked at, so a cancelled dialog counts too: two calls with one
    // name queued add 2.
    ++dialogsAnswered;
    if (fileNames.empty()) return QString();
    QString path = fileNames.front();
    fileNames.pop_front();
    return path;
}

void MessageBoxRecorder::QueueNumber(int number) {
    std::lock_guard lock(mutex);
    numbers.push_back(number);
}

int MessageBoxRecorder::NextNumber() {
    std::lock_guard lock(mutex);
    ++dialogsAnswered;
    if (numbers.empty()) return 0;
    const int number = numbers.front();
    numbers.pop_front();
    return number;
}

bool MessageBoxRecorder::AnswerPrintDialog(QPrinter& printer) {
    std::function<bool(QPrinter&)> answer;
    {
        std::lock_guard lock(mutex);
        ++dialogsAnswered;
        if (printAnswers.empty()) return false;
        // Moved out so that it runs unlocked and may itself call the recorder's methods without
        // deadlock.
        answer = std::move(printAnswers.front());
        printAnswers.pop_front();
    }
    return answer(printer);
}

}  // namespace kelvara
