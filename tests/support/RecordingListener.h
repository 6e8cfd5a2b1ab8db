/*
 * Gives a test a listener that writes down what the client reports instead of acting on it. Each
 * callback formats its name and arguments into one string and hands it to Add, which stores it
 * with thread and time and wakes waiting tests. Tests usually call WaitFor first and then compare
 * Texts, or use Events when thread or timing matters. The callbacks that carry a solution number
 * fall back to the plain form when the number is empty.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/ClientListener.h"

namespace kelvara::test {

// Records every event as one line of text, e.g. "OnTestResult(7|6|msg|12)", with the
// thread it arrived on. Safe to read from the test thread while events arrive.
class RecordingListener : public ClientListener {
  public:
    // Events may still be under way on a receive thread; none reaches freed members.
    ~RecordingListener() override { StopListening(); }

    // One recorded callback: `thread` is the one that made the call, and `when` is from the steady
    // clock, so differences between events are not upset by changes to the system time.
    struct Event {
        std::string text;
        std::thread::id thread;
        std::chrono::steady_clock::time_point when;
    };

    // The texts alone, in order of arrival, as a copy taken under the lock.
    std::vector<std::string> Texts() const;
    std::vector<Event> Events() const;
    // Waits until at least `count` events have arrived; false on timeout.
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout) const;
    // WaitFor counts from zero again afterwards, so an event still on its way from an earlier step
    // counts towards the next one.
    void Clear();

    void OnConnectionLost() override { Add("OnConnectionLost"); }
    void OnUnhandledReply(const Message& reply) override;
    void OnWaitForStart() override { Add("OnWaitForStart"); }
    void OnSolutionQueued(const std::string& taskId) override {
        Add("OnSolutionQueued(" + taskId + ")");
    }
    void OnAccepted() override { Add("OnAccepted"); }
    void OnConnectionClosed() override { Add("OnConnectionClosed"); }
    // Arguments are joined with "|" and not escaped, so a "|" inside `message` looks like a
    // separator in the text.
    void OnTestResult(const std::string& taskId, std::int32_t result, const std::string& message,
                      const std::string& testNumber) override {
        Add("OnTestResult(" + taskId + "|" + std::to_string(result) + "|" + message + "|" +
            testNumber + ")");
    }
    void OnRatingPart(const std::string& timeFrom) override {
        Add("OnRatingPart(" + timeFrom + ")");
    }
    void OnContestStarted() override { Add("OnContestStarted"); }
    void OnTaskAlreadySolved(const std::string& taskId) override {
        Add("OnTaskAlreadySolved(" + taskId + ")");
    }
    void OnTaskList(const TaskList& tasks) override;
    void OnCompilerList(const CompilerList& compilers) override;
    // For host "h", port "80" and db "d" the line is "OnRating(h|80|d)"; empty arguments keep
    // their separators, as in "OnRating(||)".
    void OnRating(const std::string& host, const std::string& port,
                  const std::string& db) override {
        Add("OnRating(" + host + "|" + port + "|" + db + ")");
    }
    void OnContestFinished() override { Add("OnContestFinished"); }
    void OnServerAddress(const std::string& serverName, const std::string& hostName) override {
        Add("OnServerAddress(" + serverName + "|" + hostName + ")");
    }
    void OnAccessDenied() override { Add("OnAccessDenied"); }
    void OnChannelMismatch() override { Add("OnChannelMismatch"); }
    void OnDisqualified() override { Add("OnDisqualified"); }
    void OnContentLengthMissing() override { Add("OnContentLengthMissing"); }
    void OnUnknownError(const std::string& message) override {
        Add("OnUnknownError(" + message + ")");
    }
    void OnWrongCodeWord() override { Add("OnWrongCodeWord"); }
    void OnReply407() override { Add("OnReply407"); }
    void OnReply408() override { Add("OnReply408"); }
    void OnContestNotStarted() override { Add("OnContestNotStarted"); }
    void OnServerError(const std::string& message) override {
        Add("OnServerError(" + message + ")");
    }
    void OnVersionNotSupported() override { Add("OnVersionNotSupported"); }
    void OnReplyRefused(const std::string& contentLength) override {
        Add("OnReplyRefused(" + contentLength + ")");
    }
    void OnHeaderBlockRefused() override { Add("OnHeaderBlockRefused"); }
    // A server's number for a solution is recorded after a "#": "OnSolutionQueued(7#12)";
    // without one the interface's events are recorded as they are.
    void OnQueued(const std::string& taskId, const std::string& number) override {
        // Goes through the virtual method, so a derived class that overrides OnSolutionQueued sees
        // this case too.
        if (number.empty()) return OnSolutionQueued(taskId);
        Add("OnSolutionQueued(" + taskId + "#" + number + ")");
    }
    void OnSolvedEarlier(const std::string& taskId, const std::string& number) override {
        if (number.empty()) return OnTaskAlreadySolved(taskId);
        Add("OnTaskAlreadySolved(" + taskId + "#" + number + ")");
    }
    // Takes the result as text and records it unchanged, where OnTestResult takes a number. With
    // number "3" the line reads "OnTestResult(7|6|msg|12#3)".
    void OnVerdict(const std::string& taskId, const std::string& result, const std::string& message,
                   const std::string& testNumber, const std::string& number) override {
        // The base class is named explicitly because a plain call would come back to this override
        // without end.
        if (number.empty())
            return ClientListener::OnVerdict(taskId, result, message, testNumber, "");
        Add("OnTestResult(" + taskId + "|" + result + "|" + message + "|" + testNumber + "#" +
            number + ")");
    }

  protected:
    // Open to derived classes, so they can record lines of their own in the same order.
    void Add(std::string text);

  private:
    // Guards `events`. It and `changed` are mutable so that the const readers can lock and wait.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Event> events;
};

}  // namespace kelvara::test
