// SendSolution: from the call to the last byte received by the peer, against a plain
// send of the already-encoded text over the same kind of connection.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "client/ContestClient.h"
#include "net/ServerSocket.h"

namespace {

using Clock = std::chrono::steady_clock;

// The peer: reads and counts everything that arrives, on its own thread.
class CountingPeer {
  public:
    explicit CountingPeer(std::unique_ptr<kelvara::ClientSocket> socket)
        : socket(std::move(socket)), thread([this] { Run(); }) {}
    // The order matters: the flag is set first, then shutdown wakes a Receive that is blocked, and
    // only then can join return.
    ~CountingPeer() {
        stop.store(true);
        ::shutdown(socket->Handle(), SHUT_RDWR);
        thread.join();
    }
    // Pairs with the release in Run.
    std::uint64_t Received() const { return received.load(std::memory_order_acquire); }

  private:
    void Run() {
        std::string buffer(1 << 20, '\0');
        while (!stop.load()) {
            const int n = socket->Receive(buffer.data(), static_cast<int>(buffer.size()));
            if (n <= 0) break;
            received.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_release);
        }
    }
    std::unique_ptr<kelvara::ClientSocket> socket;
    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> stop{false};
    // Declared last so that the socket, the counter and the flag are initialised before Run starts
    // using them.
    std::thread thread;
};

std::string Source(std::size_t n) {
    std::string source(n, '\0');
    // The line is 14 characters long, so the index wraps before the literal's terminating null: i
    // = 14 starts again at 'i'.
    for (std::size_t i = 0; i < n; ++i) source[i] = static_cast<char>("int main() {}\n"[i % 14]);
    return source;
}

// The exact text SendSolution writes, for the byte count and the plain reference.
std::string SolutionText(const std::string& source) {
    kelvara::Message rrd;
    rrd.command = "TASK";
    rrd.headers["Task-Id"] = "1";
    rrd.headers["Task"] = "1";
    rrd.headers["Compiler"] = "gcc";
    rrd.body = kelvara::EncodeSourceBody(source);
    // Taken from the encoded body, not the source, so it must follow the encoding above.
    rrd.headers["Content-Length"] = std::to_string(rrd.body.size());
    kelvara::StampRequest(rrd);
    std::string text;
    kelvara::WriteMessageText(rrd, kelvara::TextForm::Request, text);
    return text;
}

// Spins until the peer's running total reaches `target`. The expected length must therefore match
// the bytes really sent; a value too large would never be reached.
void WaitFor(const CountingPeer& peer, std::uint64_t target) {
    while (peer.Received() < target) std::this_thread::yield();
}

void SendSolutionKelvara(benchmark::State& state) {
    const std::string source = Source(static_cast<std::size_t>(state.range(0)));
    const std::uint64_t length = SolutionText(source).size();
    // Port 0 lets the system choose a free port, which LocalPort then gives to the client.
    // Connecting before Accept works on one thread because the kernel queues the connection.
    kelvara::ServerSocket server(0, "127.0.0.1");
    kelvara::ClientListener listener;
    kelvara::ContestClient client(&listener);
    if (!client.Connect("127.0.0.1", server.LocalPort())) state.SkipWithError("connect failed");
    CountingPeer peer(server.Accept());
    std::uint64_t target = 0;
    for (auto _ : state) {
        // The peer's counter is never reset, so the target accumulates: after three solutions it
        // is 3 * length.
        target += length;
        const auto start = Clock::now();
        client.SendSolution("", "1", "1", "gcc", source);
        WaitFor(peer, target);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // Counts source bytes rather than encoded ones, as the plain benchmark does, so the two
    // throughputs compare.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    client.Disconnect();
}

void SendSolutionPlain(benchmark::State& state) {
    // Encoded once, outside the timed loop, whereas SendSolution is handed the raw source each
    // time.
    const std::string text = SolutionText(Source(static_cast<std::size_t>(state.range(0))));
    kelvara::ServerSocket server(0, "127.0.0.1");
    kelvara::ClientSocket client;
    if (!client.Connect("127.0.0.1", server.LocalPort())) state.SkipWithError("connect failed");
    CountingPeer peer(server.Accept());
    std::uint64_t target = 0;
    for (auto _ : state) {
        target += text.size();
        const auto start = Clock::now();
        std::size_t sent = 0;
        while (sent < text.size()) {
            // send may accept only part of the text, hence the loop; MSG_NOSIGNAL turns a closed
            // connection into an error instead of SIGPIPE.
            const ssize_t n =
                ::send(client.Handle(), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        WaitFor(peer, target);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Manual time reports only the span given to SetIterationTime. Both benchmarks use the same two
// sizes, so each size finds its partner in the ratio table.
BENCHMARK(SendSolutionKelvara)
    ->Name("SendSolution/kelvara")
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->UseManualTime();
BENCHMARK(SendSolutionPlain)
    ->Name("SendSolution/plain_send")
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->UseManualTime();

}  // namespace
