#include "tools/server/StandingsServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/server/ContestDatabase.h"
#include "tools/server/ServerLog.h"

namespace kelvara::server {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kJsonType = "application/json";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr auto kWatchInterval = std::chrono::milliseconds(250);
// When crowded, a connection that has sent no whole head for this long gives way.
constexpr auto kCrowdedPatience = std::chrono::seconds(1);

constexpr const char* kScoreboardPrefix = "/api/contests/";
constexpr const char* kScoreboardSuffix = "/scoreboard";

// The peer's address and port as bytes: with the descriptor, what tells one connection
// from a later one that got the same descriptor number.
std::string PeerOf(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
    return std::string(reinterpret_cast<const char*>(&address), length);
}

bool IsSafeId(const std::string& id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

}  // namespace

StandingsServer::StandingsServer(StandingsCache& cache, const std::string& contestId,
                                 ServerLog& log)
    : cache(cache), contestId(contestId), log(log) {}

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

StandingsServer::Answer StandingsServer::Page(StandingsCache::Format format,
                                              const std::string& ifNoneMatch) {
    std::string error;
    const auto page = cache.Get(format, ContestDatabase::Now(), error);
    Answer answer;
    if (!page) {
        log.Write("standings: " + error + ": 503");
        answer.status = MHD_HTTP_SERVICE_UNAVAILABLE;
        answer.body = "The standings cannot be read just now.\n";
        answer.contentType = kTextType;
        return answer;
    }
    answer.etag = page->etag;
    if (!ifNoneMatch.empty() && TagMatches(ifNoneMatch, page->etag)) {
        answer.status = MHD_HTTP_NOT_MODIFIED;
        return answer;
    }
    answer.body = page->body;
    answer.contentType = format == StandingsCache::Format::Json ? kJsonType : kHtmlType;
    return answer;
}

StandingsServer::Answer StandingsServer::AnswerFor(const std::string& method,
                                                   const std::string& url,
                                                   const std::string& ifNoneMatch) {
    const bool get = method == MHD_HTTP_METHOD_GET || method == MHD_HTTP_METHOD_HEAD;
    const std::string prefix = kScoreboardPrefix, suffix = kScoreboardSuffix;
    if (get && url == "/") return Page(StandingsCache::Format::Html, ifNoneMatch);
    if (get && url.size() > prefix.size() + suffix.size() && url.rfind(prefix, 0) == 0 &&
        url.compare(url.size() - suffix.size(), suffix.size(), suffix) == 0) {
        const std::string id =
            url.substr(prefix.size(), url.size() - prefix.size() - suffix.size());
        if (IsSafeId(id)) {
            if (id == contestId) return Page(StandingsCache::Format::Json, ifNoneMatch);
            return Answer{MHD_HTTP_NOT_FOUND, "No such contest.\n", kTextType, ""};
        }
    }
    return Answer{MHD_HTTP_NOT_FOUND,
                  "Not found. The standings are at / and at /api/contests/ID/scoreboard.\n",
                  kTextType, ""};
}

struct StandingsServer::Callbacks {
    static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url,
                                const char* method, const char* version, const char* uploadData,
                                std::size_t* uploadSize, void** requestContext);
    static void OnCompleted(void* self, MHD_Connection* connection, void** requestContext,
                            MHD_RequestTerminationCode why);
    static void OnConnection(void* self, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode what);
};

MHD_Result StandingsServer::Callbacks::OnRequest(void* self, MHD_Connection* connection,
                                                 const char* url, const char* method, const char*,
                                                 const char*, std::size_t*, void** requestContext) {
    auto& server = *static_cast<StandingsServer*>(self);
    // The contest before the standings: on a busy machine a board being built gives its
    // processor time to the teams' connections first (see the class comment).
    thread_local const bool yielding = [] {
        sched_param none{};
        return ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none) == 0;
    }();
    (void)yielding;
    if (*requestContext == nullptr) {
        // The head is here: the connection is no longer waiting for one.
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info != nullptr) {
            std::lock_guard<std::mutex> lock(server.mutex);
            const auto found = server.watched.find(info->socket_context);
            if (found != server.watched.end()) found->second.awaitingHead = false;
        }
        *requestContext = &server;
    }
    const char* ifNoneMatch =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
    const Answer answer = server.AnswerFor(method, url, ifNoneMatch ? ifNoneMatch : "");
    MHD_Response* response = MHD_create_response_from_buffer(
        answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    // Every reader asks again each time, and gets a 304 while nothing has changed.
    if (answer.status != MHD_HTTP_NOT_FOUND) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
    }
    if (!answer.etag.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, answer.etag.c_str());
    if (!answer.contentType.empty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    }
    const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
    MHD_destroy_response(response);
    return queued;
}

void StandingsServer::Callbacks::OnCompleted(void* self, MHD_Connection* connection, void**,
                                             MHD_RequestTerminationCode) {
    auto& server = *static_cast<StandingsServer*>(self);
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info == nullptr) return;
    std::lock_guard<std::mutex> lock(server.mutex);
    const auto found = server.watched.find(info->socket_context);
    if (found == server.watched.end()) return;
    found->second.awaitingHead = true;
    found->second.since = Clock::now();
}

void StandingsServer::Callbacks::OnConnection(void* self, MHD_Connection* connection,
                                              void** socketContext,
                                              MHD_ConnectionNotificationCode what) {
    auto& server = *static_cast<StandingsServer*>(self);
    std::lock_guard<std::mutex> lock(server.mutex);
    if (what == MHD_CONNECTION_NOTIFY_STARTED) {
        // The context is only a key: the address of the slot MHD keeps for it.
        *socketContext = socketContext;
        Watched entry;
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        entry.fd = info != nullptr ? info->connect_fd : -1;
        if (entry.fd >= 0) entry.peer = PeerOf(entry.fd);
        entry.since = Clock::now();
        server.watched[socketContext] = entry;
    } else {
        // Called before MHD closes the socket: while `mutex` is held here, the watchdog
        // cannot reach a descriptor that has been closed and given to someone else.
        server.watched.erase(*socketContext);
    }
}

void StandingsServer::Watchdog() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!wake.wait_for(lock, kWatchInterval, [&] { return stopping; })) {
        const auto now = Clock::now();
        const bool crowded = watched.size() > kCrowded;
        for (auto& [key, entry] : watched) {
            if (!entry.awaitingHead || entry.cut || entry.fd < 0) continue;
            const auto waited = now - entry.since;
            if (waited >= kHeadSeconds || (crowded && waited >= kCrowdedPatience)) {
                // MHD sees the end on its next read and closes the connection itself.
                // (CLOSED comes before MHD closes the descriptor, and takes `mutex`; the
                // peer check guards that belief.)
                if (PeerOf(entry.fd) == entry.peer) ::shutdown(entry.fd, SHUT_RDWR);
                entry.cut = true;
            }
        }
    }
}

bool StandingsServer::Start(const std::string& address, int wanted, std::string& error) {
    sockaddr_in bind{};
    bind.sin_family = AF_INET;
    bind.sin_port = htons(static_cast<std::uint16_t>(wanted));
    const std::string where = address + ":" + std::to_string(wanted);
    if (::inet_pton(AF_INET, address.c_str(), &bind.sin_addr) != 1) {
        error = "cannot serve the standings on " + where + ": not an IPv4 address";
        return false;
    }
    // The socket is made here for its options: SO_REUSEADDR, so that a server started
    // again takes its port back at once, as the contest's own does; never SO_REUSEPORT,
    // which would let a second server take half of the requests.
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (listening < 0 || ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(listening, reinterpret_cast<const sockaddr*>(&bind), sizeof bind) != 0 ||
        ::listen(listening, SOMAXCONN) != 0) {
        const int why = errno;
        if (listening >= 0) ::close(listening);
        error = "cannot serve the standings on " + where + ": " + std::strerror(why) +
                " (the setting standings_port chooses another port)";
        return false;
    }
    daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD, static_cast<std::uint16_t>(wanted), nullptr, nullptr,
        &Callbacks::OnRequest, this, MHD_OPTION_LISTEN_SOCKET, listening,
        MHD_OPTION_THREAD_POOL_SIZE, kLoops, MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,
        MHD_OPTION_CONNECTION_TIMEOUT, kKeepAliveSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kRequestMemory, MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::OnCompleted, this,
        MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::OnConnection, this, MHD_OPTION_END);
    if (daemon == nullptr) {
        ::close(listening);
        error = "cannot serve the standings on " + where + ": the HTTP server did not start";
        return false;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    port = ::getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &length) == 0
               ? ntohs(bound.sin_port)
               : wanted;
    watchdog = std::thread(&StandingsServer::Watchdog, this);
    return true;
}

void StandingsServer::Stop() {
    if (daemon == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (watchdog.joinable()) watchdog.join();
    MHD_stop_daemon(daemon);
    daemon = nullptr;
}

}  // namespace kelvara::server
