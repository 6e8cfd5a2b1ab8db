#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "client/ClientListener.h"
#include "client/ContestClient.h"

namespace kelvara {

// Where a contest server's standings are: the parts of its "213" body.
struct StandingsAddress {
    std::string host;
    std::string port;
    std::string path;  // after the first "/", without it
};

// Asks a contest server where its standings are, with one "RATING" request on a
// connection of its own that sends nothing else. Becomes the process's listener while
// it runs (see ActiveListener), so it is for programs that hold no other connection.
// Run belongs to one thread; Cancel may come from any.
class RatingLookup : public ClientListener {
  public:
    // How long the server has to answer once connected.
    static constexpr std::chrono::milliseconds kAnswerLimit{5000};
    // The receive thread's pause between reads: the one answer should not wait a second.
    static constexpr std::chrono::milliseconds kReceivePause{50};

    RatingLookup() = default;
    ~RatingLookup() override;
    RatingLookup(const RatingLookup&) = delete;
    RatingLookup& operator=(const RatingLookup&) = delete;

    // Connects to host:port, asks, waits for the answer, and closes. False with `error`
    // in plain words when there is no answer, a refusal, or a Cancel.
    bool Run(const std::string& host, std::int32_t port, StandingsAddress& address,
             std::string& error);
    // Makes a Run under way, or the next one, give up soon.
    void Cancel();

  private:
    void OnRating(const std::string& host, const std::string& port, const std::string& db) override;
    void OnConnectionLost() override;
    void OnAccessDenied() override;
    void OnUnknownError(const std::string& message) override;
    void OnServerError(const std::string& message) override;
    void OnVersionNotSupported() override;
    void OnReplyRefused(const std::string& contentLength) override;
    void OnHeaderBlockRefused() override;
    void Finish(const std::string& failure);

    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool cancelled = false;
    std::string failure;
    StandingsAddress answer;
    ContestClient* client = nullptr;  // while Run has one
};

}  // namespace kelvara
