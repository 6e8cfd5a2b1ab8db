#include "tools/server/StandingsServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>

#include "tools/server/ContestDatabase.h"
#include "tools/server/ServerLog.h"

namespace kelvara::server {
namespace {

constexpr const char* kJsonType = "application/json";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr int kNotModified = 304;
constexpr int kNotFound = 404;
constexpr int kUnavailable = 503;

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

StandingsServer::StandingsServer(StandingsCache& cache, const std::string& contestId,
                                 ServerLog& log)
    : cache(cache), contestId(contestId), log(log), http(std::make_unique<httplib::Server>()) {}

StandingsServer::~StandingsServer() {
    Stop();
}

bool StandingsServer::TagMatches(const std::string& ifNoneMatch, const std::string& etag) {
    std::size_t from = 0;
    while (from <= ifNoneMatch.size()) {
        const std::size_t comma = ifNoneMatch.find(',', from);
        std::string tag = Trim(ifNoneMatch.substr(
            from, comma == std::string::npos ? std::string::npos : comma - from));
        if (tag.rfind("W/", 0) == 0) tag.erase(0, 2);
        if (tag == "*" || tag == etag) return true;
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return false;
}

void StandingsServer::Serve(StandingsCache::Format format, const std::string& ifNoneMatch,
                            int& status, std::string& body, std::string& etag) {
    std::string error;
    const auto page = cache.Get(format, ContestDatabase::Now(), error);
    if (!page) {
        log.Write("standings: " + error + ": 503");
        status = kUnavailable;
        body = "The standings cannot be read just now.\n";
        return;
    }
    etag = page->etag;
    if (!ifNoneMatch.empty() && TagMatches(ifNoneMatch, page->etag)) {
        status = kNotModified;
        return;
    }
    status = 200;
    body = page->body;
}

bool StandingsServer::Start(const std::string& address, int wanted, std::string& error) {
    const auto answer = [this](StandingsCache::Format format, const httplib::Request& request,
                               httplib::Response& response) {
        int status = 0;
        std::string body, etag;
        Serve(format, request.get_header_value("If-None-Match"), status, body, etag);
        response.status = status;
        // Every reader asks again each time, and gets a 304 while nothing has changed.
        response.set_header("Cache-Control", "no-cache");
        if (!etag.empty()) response.set_header("ETag", etag);
        if (status == kUnavailable) {
            response.set_content(body, "text/plain; charset=utf-8");
        } else if (status != kNotModified) {
            response.set_content(body,
                                 format == StandingsCache::Format::Json ? kJsonType : kHtmlType);
        }
    };
    http->Get("/", [answer](const httplib::Request& request, httplib::Response& response) {
        answer(StandingsCache::Format::Html, request, response);
    });
    http->Get(R"(/api/contests/([A-Za-z0-9_-]+)/scoreboard)",
              [this, answer](const httplib::Request& request, httplib::Response& response) {
                  if (request.matches[1] != contestId) {
                      response.status = kNotFound;
                      response.set_content("No such contest.\n", "text/plain; charset=utf-8");
                      return;
                  }
                  answer(StandingsCache::Format::Json, request, response);
              });
    http->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.status == kNotFound && response.body.empty()) {
            response.set_content(
                "Not found. The standings are at / and at "
                "/api/contests/ID/scoreboard.\n",
                "text/plain; charset=utf-8");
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

    const bool bound = wanted == 0 ? (port = http->bind_to_any_port(address)) > 0
                                   : (port = wanted, http->bind_to_port(address, wanted));
    if (!bound) {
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
