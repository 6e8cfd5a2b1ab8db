#include "platform/MessageBoxRecorder.h"

#include <atomic>
#include <cassert>
#include <utility>

namespace kelvara {
namespace {

std::atomic<MessageBoxRecorder*> activeRecorder{nullptr};

}  // namespace

MessageBoxRecorder::MessageBoxRecorder() {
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

MessageResult MessageBoxRecorder::Record(ShownMessageBox box) {
    std::lock_guard lock(mutex);
    const MessageButtons buttons = box.buttons;
    shown.push_back(std::move(box));
    if (!answers.empty()) {
        const MessageResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
}

}  // namespace kelvara
