// Replies from bytes on a socket pair to dispatched handlers, against the nodejs
// http-parser filling a std::map from the equivalent HTTP responses.

#include <benchmark/benchmark.h>
#include <http_parser.h>
#include <sys/socket.h>

#include <map>
#include <memory>
#include <string>

#include "client/ClientListener.h"
#include "client/ReplyHandlers.h"
#include "net/ClientSocket.h"
#include "protocol/ClientChannel.h"

namespace {

// Replies per iteration. Keep it a multiple of 4: the batches are built from kBatch / 4 rounds of
// four replies, and both benchmarks check for exactly kBatch.
constexpr int kBatch = 64;

// A connected pair of stream sockets used from one thread: a whole batch is written to `far`, then
// read from `near`. `near` does not block, so that reading can stop once the socket is drained
// instead of waiting for more.
struct Pair {
    Pair() {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        // Asks for 4 MiB each way. The batch must fit in the socket buffers, since nobody reads
        // while Write is still sending.
        int size = 4 << 20;
        ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        near = std::make_unique<kelvara::ClientSocket>(fds[0], sockaddr_in{}, sockaddr_in{});
        far = std::make_unique<kelvara::ClientSocket>(fds[1], sockaddr_in{}, sockaddr_in{});
        near->SetNonBlocking();
    }
    void Write(const std::string& bytes) const {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const int n = far->Send(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
            // A failed send ends the write early; the caller notices it as a missing reply in its
            // count.
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
    std::unique_ptr<kelvara::ClientSocket> near, far;
};

const std::string kTaskBody =
    "1\tSum of two numbers\n2\tProduct\n3\tMaze\n4\tGraph colouring\n5\tShortest path\n"
    "6\tKnapsack\n7\tStrings\n8\tGeometry\n9\tGames\n10\tParsing\n";

// The same four replies in each protocol: a verdict twice, a task list, a plain answer.
std::string ArenikaBatch() {
    const std::string verdict =
        "ARENIKA/1.0 202 Checked\nMessage: Wrong answer\nResult: 6\nTask-Id: 7\nTest-Number: "
        "12\n\n";
    const std::string list =
        "ARENIKA/1.0 211 Tasks\nContent-Length: " + std::to_string(kTaskBody.size()) + "\n\n" +
        kTaskBody;
    const std::string plain = "ARENIKA/1.0 200 OK\n\n";
    std::string batch;
    for (int i = 0; i < kBatch / 4; ++i) batch += verdict + list + verdict + plain;
    return batch;
}

std::string HttpBatch() {
    // Unlike the ARENIKA form, replies without a body need "Content-Length: 0" here: an HTTP
    // response with no length runs until the connection closes, so the parser would take the
    // following responses as its body.
    const std::string verdict =
        "HTTP/1.1 202 Checked\r\nMessage: Wrong answer\r\nResult: 6\r\nTask-Id: 7\r\n"
        "Test-Number: 12\r\nContent-Length: 0\r\n\r\n";
    const std::string list =
        "HTTP/1.1 211 Tasks\r\nContent-Length: " + std::to_string(kTaskBody.size()) + "\r\n\r\n" +
        kTaskBody;
    const std::string plain = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    std::string batch;
    for (int i = 0; i < kBatch / 4; ++i) batch += verdict + list + verdict + plain;
    return batch;
}

// Counts handler calls, one expected per reply. An empty task list adds nothing, so a list whose
// body was lost makes the total fall short of kBatch.
class CountingListener : public kelvara::ClientListener {
  public:
    int events = 0;
    void OnAccepted() override { ++events; }
    void OnTestResult(const std::string&, std::int32_t, const std::string&,
                      const std::string&) override {
        ++events;
    }
    void OnTaskList(const kelvara::TaskList& tasks) override { events += !tasks.empty(); }
};

void ReplyParseKelvara(benchmark::State& state) {
    CountingListener listener;
    // The listener is reached through this global pointer, so it is set before any reply is
    // dispatched and cleared at the end, before the local listener goes away.
    kelvara::ActiveListener.store(&listener);
    kelvara::ReplyTable table;
    kelvara::FillReplyTable(table);
    kelvara::ReplyDispatcher dispatcher(table, kelvara::DefaultReplyHandler, kelvara::kProtocolName,
                                        kelvara::kProtocolMajor, kelvara::kProtocolMinor);
    Pair pair;
    kelvara::ClientChannel channel(*pair.near, dispatcher);
    const std::string batch = ArenikaBatch();
    for (auto _ : state) {
        pair.Write(batch);
        listener.events = 0;
        // Receive is called until it returns false; the count below catches a loop that ended with
        // replies outstanding.
        while (channel.Receive(kelvara::MessageTag())) {
        }
        if (listener.events != kBatch) state.SkipWithError("not every reply arrived");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch);
    kelvara::ActiveListener.store(nullptr);
}

// Parser callbacks share this through parser.data. `field` holds the latest header name until its
// value arrives, and `complete` counts finished responses across the whole batch.
struct HttpMessage {
    std::map<std::string, std::string> headers;
    std::string field;
    std::string body;
    int complete = 0;
};

void ReplyParseHttp(benchmark::State& state) {
    http_parser_settings settings{};
    // The callbacks are plain C function pointers, so the lambdas capture nothing. Assigning the
    // name whole works because the batch is parsed in one call, so no name or value is split
    // between two buffers.
    settings.on_header_field = [](http_parser* p, const char* at, std::size_t n) {
        static_cast<HttpMessage*>(p->data)->field.assign(at, n);
        return 0;
    };
    settings.on_header_value = [](http_parser* p, const char* at, std::size_t n) {
        auto* m = static_cast<HttpMessage*>(p->data);
        m->headers.emplace(m->field, std::string(at, n));
        return 0;
    };
    settings.on_body = [](http_parser* p, const char* at, std::size_t n) {
        static_cast<HttpMessage*>(p->data)->body.append(at, n);
        return 0;
    };
    settings.on_message_complete = [](http_parser* p) {
        auto* m = static_cast<HttpMessage*>(p->data);
        ++m->complete;
        // Keeps the filled map observable to the optimiser. Clearing it next matters because
        // emplace keeps an existing key, and the next response would otherwise retain this one's
        // values.
        benchmark::DoNotOptimize(m->headers.size());
        m->headers.clear();
        m->body.clear();
        return 0;
    };
    Pair pair;
    const std::string batch = HttpBatch();
    std::string buffer(1 << 20, '\0');
    for (auto _ : state) {
        pair.Write(batch);
        std::size_t got = 0;
        for (;;) {
            const int n =
                pair.near->Receive(buffer.data() + got, static_cast<int>(buffer.size() - got));
            // The non-blocking socket has no more bytes, so the batch is complete in the buffer.
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        HttpMessage message;
        http_parser parser;
        http_parser_init(&parser, HTTP_RESPONSE);
        parser.data = &message;
        http_parser_execute(&parser, &settings, buffer.data(), got);
        if (message.complete != kBatch) state.SkipWithError("not every response parsed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch);
}

// Both names share the family and have no argument, so the ratio table pairs them.
BENCHMARK(ReplyParseKelvara)->Name("ReplyParse/kelvara");
BENCHMARK(ReplyParseHttp)->Name("ReplyParse/http_parser");

}  // namespace
