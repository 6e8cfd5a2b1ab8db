/*
 * Turns a callback-driven exchange with a contest server into one blocking call. Run opens a
 * connection, sends the request and sleeps on a condition variable until a listener callback or
 * Cancel wakes it. The callbacks pass their outcome to Finish, and Run turns the recorded state
 * into an address or an error text. That state is shared between threads and is guarded by the one
 * mutex.
 */
#include "client/RatingLookup.h"

namespace kelvara {

RatingLookup::~RatingLookup() {
    StopListening();
}

void RatingLookup::Cancel() {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
    // The pointer is set only while Run's local connection exists, and Run clears it under this
    // mutex before that connection is destroyed.
    if (client != nullptr) client->Cancel();
    done.notify_all();
}

void RatingLookup::Finish(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex);
    // The first outcome stands: a connection lost after the answer does not turn success into
    // failure.
    if (finished) return;
    finished = true;
    failure = why;
    done.notify_all();
}

void RatingLookup::OnRating(const std::string& host, const std::string& port,
                            const std::string& db) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        answer = StandingsAddress{host, port, db};
    }
    // An empty reason means success, which Run tests with failure.empty(). The lock above has
    // ended by now because Finish takes the same mutex.
    Finish(host.empty() || port.empty() ? "the server named no standings address" : "");
}

void RatingLookup::OnConnectionLost() {
    Finish("the server closed the connection");
}
void RatingLookup::OnAccessDenied() {
    Finish("the server names its standings only to a team that has logged in");
}
void RatingLookup::OnUnknownError(const std::string& message) {
    Finish("the server refused: " + message);
}
void RatingLookup::OnServerError(const std::string& message) {
    Finish("the server failed: " + message);
}
void RatingLookup::OnVersionNotSupported() {
    Finish("the server does not speak this protocol version");
}
void RatingLookup::OnReplyRefused(const std::string&) {
    Finish("the server's answer could not be read");
}
void RatingLookup::OnHeaderBlockRefused() {
    Finish("the server's answer could not be read");
}

bool RatingLookup::Run(const std::string& host, std::int32_t port, StandingsAddress& address,
                       std::string& error) {
    ClientTimings timings;
    timings.pause = kReceivePause;
    ContestClient connection(this, timings);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (cancelled) {
            error = "cancelled";
            return false;
        }
        client = &connection;
        finished = false;
        failure.clear();
    }
    const auto release = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        client = nullptr;
    };
    const std::string where = host + ":" + std::to_string(port);
    if (!connection.Connect(host.c_str(), port)) {
        error = "cannot connect to " + where + ": " + connection.LastError();
        release();
        return false;
    }
    connection.StartReceiving();
    if (!connection.RequestRating("")) Finish("the request could not be sent");
    bool answered;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before sleeping, so an answer that came before this line is not
        // missed.
        answered = done.wait_for(lock, kAnswerLimit, [&] { return finished || cancelled; });
        if (cancelled) {
            error = "cancelled";
        } else if (!answered) {
            error = where + " did not answer within " +
                    std::to_string(kAnswerLimit.count() / 1000) + " s";
        } else if (!failure.empty()) {
            error = where + ": " + failure;
        } else {
            address = answer;
        }
        answered = answered && !cancelled && failure.empty();
    }
    // The mutex is free here, since a callback still running needs it to return.
    connection.StopReceiving();
    release();
    return answered;
}

}  // namespace kelvara
