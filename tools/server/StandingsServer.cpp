#include "tools/server/StandingsServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "tools/server/ContestDatabase.h"
#include "tools/server/ServerLog.h"

namespace kelvara::server {
namespace {

constexpr const char* kJsonType = "application/json";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr int kNotModified = 304;
constexpr int kNotFound = 404;
constexpr int kUnavailable = 503;

}  // namespace

StandingsServer::StandingsServer(StandingsCache& cache, const std::string& contestId,
                                 ServerLog& log)
    : cache(cache), contestId(contestId), log(log), http(std::make_unique<httplib::Server>()) {}

StandingsServer::~StandingsServer() {
    Stop();
}

bool StandingsServer::TagMatches(const std::string& ifNoneMatch, const std::string& etag) {
    // An entity tag is quoted and holds no quote, so it stands in the list, weak or
    // strong, exactly when it is one of its entries.
    if (ifNoneMatch.find(etag) != std::string::npos) return true;
    std::string any = ifNoneMatch;
    std::erase_if(any, [](char c) { return c == ' ' || c == '\t'; });
    return any == "*";
}

void StandingsServer::Answer(StandingsCache::Format format, const httplib::Request& request,
                             httplib::Response& response) {
    std::string error;
    const auto page = cache.Get(format, ContestDatabase::Now(), error);
    // Every reader asks again each time, and gets a 304 while nothing has changed.
    response.set_header("Cache-Control", "no-cache");
    if (!page) {
        log.Write("standings: " + error + ": 503");
        response.status = kUnavailable;
        response.set_content("The standings cannot be read just now.\n", kTextType);
        return;
    }
    response.set_header("ETag", page->etag);
    const std::string ifNoneMatch = request.get_header_value("If-None-Match");
    if (!ifNoneMatch.empty() && TagMatches(ifNoneMatch, page->etag)) {
        response.status = kNotModified;
        return;
    }
    response.set_content(page->body,
                         format == StandingsCache::Format::Json ? kJsonType : kHtmlType);
}

bool StandingsServer::Start(const std::string& address, int wanted, std::string& error) {
    http->Get("/", [this](const httplib::Request& request, httplib::Response& response) {
        Answer(StandingsCache::Format::Html, request, response);
    });
    http->Get(R"(/api/contests/([A-Za-z0-9_-]+)/scoreboard)",
              [this](const httplib::Request& request, httplib::Response& response) {
                  if (request.matches[1] != contestId) {
                      response.status = kNotFound;
                      response.set_content("No such contest.\n", kTextType);
                      return;
                  }
                  Answer(StandingsCache::Format::Json, request, response);
              });
    http->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.status == kNotFound && response.body.empty()) {
            response.set_content(
                "Not found. The standings are at / and at "
                "/api/contests/ID/scoreboard.\n",
                kTextType);
        }
    });
    // The library's default also sets SO_REUSEPORT, which lets a second server bind the
    // same port and take half of its requests; one server per port, as for the contest's.
    http->set_socket_options([](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http->set_keep_alive_timeout(kKeepAliveSeconds);
    http->set_read_timeout(kReadTimeoutSeconds, 0);
    http->set_payload_max_length(kMaxPayloadBytes);

    port = wanted == 0 ? http->bind_to_any_port(address)
                       : (http->bind_to_port(address, wanted) ? wanted : 0);
    if (port <= 0) {
        error = "cannot serve the standings on " + address + ":" + std::to_string(wanted) +
                " (the setting standings_port chooses another port)";
        port = 0;
        return false;
    }
    running = true;
    thread = std::thread([this] {
        http->listen_after_bind();
        running = false;
    });
    // stop() does nothing until the library calls itself running: wait for that, so that
    // a Stop right after Start is not lost.
    while (running && !http->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void StandingsServer::Stop() {
    if (!thread.joinable()) return;
    http->stop();
    thread.join();
}

}  // namespace kelvara::server
