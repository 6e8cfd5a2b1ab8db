/*
 * Turns events into text and keeps them in a list under one mutex. Every recording goes through
 * Add, which also wakes WaitFor; the readers return copies, so a test can look at them while more
 * events come in.
 */
#include "support/RecordingListener.h"

namespace kelvara::test {

void RecordingListener::Add(std::string text) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Id and time are taken on the calling thread, under the lock, so the list's order matches
        // the times.
        events.push_back(
            Event{std::move(text), std::this_thread::get_id(), std::chrono::steady_clock::now()});
    }
    changed.notify_all();
}

void RecordingListener::OnUnhandledReply(const Message& reply) {
    std::string text = "OnUnhandledReply(" + reply.command;
    const std::string length = GetHeader(reply, "Content-Length");
    // The length is added only when the reply has that header.
    if (!length.empty()) text += "|Content-Length=" + length;
    Add(text + ")");
}

void RecordingListener::OnTaskList(const TaskList& tasks) {
    std::string text = "OnTaskList(";
    for (const auto& t : tasks) text += "[" + t.taskNumber + "=" + t.taskName + "]";
    Add(text + ")");
}

void RecordingListener::OnCompilerList(const CompilerList& compilers) {
    std::string text = "OnCompilerList(";
    for (const auto& c : compilers) text += "[" + c.compilerId + "=" + c.compilerName + "]";
    Add(text + ")");
}

std::vector<std::string> RecordingListener::Texts() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> texts;
    for (const auto& e : events) texts.push_back(e.text);
    return texts;
}

std::vector<RecordingListener::Event> RecordingListener::Events() const {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
}

bool RecordingListener::WaitFor(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    // Checks the count before sleeping, so events that arrived earlier count too.
    return changed.wait_for(lock, timeout, [&] { return events.size() >= count; });
}

void RecordingListener::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    events.clear();
}

}  // namespace kelvara::test
