#include "client/ClientListener.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "protocol/Verdict.h"

namespace kelvara {
namespace {

// Which listeners an event call is under way in, one entry per call. Taking the active
// listener and entering it happen under one lock, so StopListening, which clears the
// active listener under the same lock, knows every call that can still reach it.
std::mutex callsMutex;
std::condition_variable callEnded;
std::vector<const ClientListener*> callsUnderWay;

}  // namespace

std::atomic<ClientListener*> ActiveListener{nullptr};

ListenerCall::ListenerCall() {
    std::lock_guard lock(callsMutex);
    listener = ActiveListener.load();
    if (listener != nullptr) callsUnderWay.push_back(listener);
}

ListenerCall::~ListenerCall() {
    if (listener == nullptr) return;
    {
        std::lock_guard lock(callsMutex);
        callsUnderWay.erase(std::find(callsUnderWay.begin(), callsUnderWay.end(), listener));
    }
    callEnded.notify_all();
}

ClientListener::~ClientListener() {
    StopListening();
}

void ClientListener::StopListening() {
    std::unique_lock lock(callsMutex);
    ClientListener* self = this;
    ActiveListener.compare_exchange_strong(self, nullptr);
    callEnded.wait(lock, [this] {
        return std::find(callsUnderWay.begin(), callsUnderWay.end(), this) == callsUnderWay.end();
    });
}

bool ClientListener::IsBeingCalled() const {
    std::lock_guard lock(callsMutex);
    return std::find(callsUnderWay.begin(), callsUnderWay.end(), this) != callsUnderWay.end();
}

void ClientListener::OnVerdict(const std::string& taskId, const std::string& resultText,
                               const std::string& message, const std::string& testNumber,
                               const std::string&) {
    OnTestResult(taskId, Verdict(resultText, testNumber).Value(), message, testNumber);
}

void ClientListener::OnQueued(const std::string& taskId, const std::string&) {
    OnSolutionQueued(taskId);
}

void ClientListener::OnSolvedEarlier(const std::string& taskId, const std::string&) {
    OnTaskAlreadySolved(taskId);
}

}  // namespace kelvara
