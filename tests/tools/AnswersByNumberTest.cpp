#include <gtest/gtest.h>
#include <stdlib.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "client/ContestSession.h"
#include "support/CoutCapture.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "tools/server/ContestConfig.h"

namespace kelvara {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCodeWord = "alpha-2026";

// What the server keeps of one solution.
struct Stored {
    std::string task;
    std::string result;
    std::string testNumber;
    std::string source;
};

std::map<std::string, Stored> ServerSolutions(const std::string& database) {
    std::map<std::string, Stored> stored;
    SQLite::Database db(database, SQLite::OPEN_READONLY);
    SQLite::Statement select(db, "SELECT id, task, result, test_number, source FROM submissions");
    while (select.executeStep()) {
        const SQLite::Column source = select.getColumn(4);
        stored[select.getColumn(0).getString()] = {
            select.getColumn(1).getString(), select.getColumn(2).getString(),
            select.getColumn(3).getString(),
            std::string(static_cast<const char*>(source.getBlob()),
                        static_cast<std::size_t>(source.getBytes()))};
    }
    return stored;
}

// The window's part, without the window: a session that shows every event. Opened and
// closed as the program is started and ended; only one is open at a time, as only one
// engine listener lives in a process.
class Window : public SessionFrontEnd {
  public:
    explicit Window(std::string history) : history(std::move(history)) {}
    ~Window() override {
        if (session) Close(true);
    }

    bool OnSessionEvent(ClientEvent, const EventDetails&) override { return true; }

    bool Open(std::uint16_t port) {
        ClientTimings timings;
        session = std::make_unique<ContestSession>(*this, timings, history);
        if (!session->Connect("127.0.0.1", port)) return false;
        session->Client().StartReceiving();
        if (!session->Client().Login(kCodeWord)) return false;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!(session->HaveTasks() && session->HaveCompilers())) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    bool Send(int task, const std::string& source) {
        return session->SendSolution(session->Tasks().at(static_cast<std::size_t>(task)),
                                     session->Compilers().at(0), source);
    }
    // `orderly`: as the window closes, taking in the answers that have come; else as
    // the program dies, with answers unread in its socket.
    void Close(bool orderly) {
        session->Client().StopReceiving();
        while (session->Client().IsReceiving()) std::this_thread::sleep_for(1ms);
        if (orderly) session->TakeInArrived();
        session->Client().Disconnect();
        session->Retire();
        session.reset();
    }
    std::vector<SubmissionRecord> Rows(const std::string& server) {
        return session->History(server);
    }
    std::string Source(std::int64_t id) {
        std::string bytes;
        session->HistorySource(id, bytes);
        return bytes;
    }

  private:
    const std::string history;
    std::unique_ptr<ContestSession> session;
};

// The verdict each solution gets: its task's, or a marker's.
std::string SourceOf(int n) {
    std::string source = "// solution " + std::to_string(n) + "\n";
    if (n % 61 == 60) source += "// ACCEPT\n";
    if (n % 5 == 0) source += "// CRASH\n";
    return source;
}

// 300 solutions of one team: a window sends most of them, is closed while answers are
// on their way (once as the window closes, once as if it died) and opened again; the
// terminal client, a program of its own on the same history, sends the rest meanwhile.
// Every row of the history ends with the verdict the server's database holds for the
// solution of its number (the same bytes), "solved earlier", or "answer lost": never
// another solution's, and never still waiting.
TEST(AnswersByNumber, EveryRowEndsWithItsOwnVerdictOrAnswerLost) {
    constexpr int kTasks = 20;
    constexpr int kByWindow = 260;
    constexpr int kByCli = 40;
    test::CoutCapture quiet;  // the engine's trace of what it parses
    test::TempDir contest, data, work;
    std::string conf =
        "listen = 127.0.0.1\nport = 0\nstart_in = 0\nlength = 3600\njudge_delay_ms = 40\n"
        "max_solutions_per_minute = 0\n"
        "team = alpha " +
        server::CodeWordHashText(kCodeWord) +
        "\ncompiler = gcc GNU C++\nmarker = ACCEPT 0\nmarker = CRASH 4 2\n";
    for (int t = 0; t < kTasks; ++t) {
        conf += "task = " + std::to_string(t) + " Task " + std::to_string(t) +
                "\nverdict = " + std::to_string(t) + " 6 " + std::to_string(t + 1) + "\n";
    }
    contest.Write("contest.conf", conf);
    test::BackgroundProcess server({KELVARA_SERVER_PATH, "contest.conf"}, contest.Path());
    const std::string line = server.WaitForLine("listening on", 10s);
    std::smatch portText;
    ASSERT_TRUE(std::regex_search(line, portText, std::regex(":([0-9]+);")))
        << server.ErrorOutput();
    const auto port = static_cast<std::uint16_t>(std::stoi(portText[1].str()));
    const std::string at = "127.0.0.1:" + std::to_string(port);
    setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    const std::string history = data.File("kelvara/history.sqlite3");
    work.Write("ini.txt", "127.0.0.1\n" + std::to_string(port) + "\n");

    // The server's log is read all along: a full pipe would stop the server.
    std::atomic<bool> done{false};
    std::thread log([&] {
        while (!done.load()) server.WaitForLine("\x01 never", 100ms);
    });
    std::mutex cliMutex;
    std::string cliFailures;
    std::thread cli([&] {
        for (int n = kByWindow; n < kByWindow + kByCli; ++n) {
            const std::string file = "s" + std::to_string(n) + ".cpp";
            work.Write(file, SourceOf(n));
            const test::ProcessResult sent =
                test::RunProcess({KELVARA_CLI_PATH, "submit", file, "--task",
                                  std::to_string(n % kTasks), "--compiler", "gcc"},
                                 std::string(kCodeWord) + "\n", work.Path(), 60s);
            // OK, another verdict, or (2) "solved earlier": anything else is a fault.
            const bool answered =
                sent.exitCode == 0 || sent.exitCode == 1 ||
                (sent.exitCode == 2 && sent.err.find("решена ранее") != std::string::npos);
            if (!answered) {
                std::lock_guard lock(cliMutex);
                cliFailures += file + ": " + std::to_string(sent.exitCode) + " " + sent.err;
            }
        }
    });

    // Joined however the test ends: an assertion returns early.
    struct Joined {
        std::atomic<bool>& done;
        std::thread& cli;
        std::thread& log;
        ~Joined() {
            if (cli.joinable()) cli.join();
            done.store(true);
            if (log.joinable()) log.join();
        }
    } joined{done, cli, log};

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> at1(30, 110), at2(140, 230);
    const int orderlyClose = at1(random), deadClose = at2(random);
    Window window(history);
    ASSERT_TRUE(window.Open(port));
    for (int n = 0; n < kByWindow; ++n) {
        if (n == orderlyClose || n == deadClose) {
            window.Close(n == orderlyClose);
            ASSERT_TRUE(window.Open(port)) << "opened again after solution " << n;
        }
        ASSERT_TRUE(window.Send(n % kTasks, SourceOf(n))) << n;
        std::this_thread::sleep_for(3ms);
    }
    cli.join();
    EXPECT_EQ(cliFailures, "");

    // The last window stays until nothing waits.
    std::vector<SubmissionRecord> rows;
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        rows = window.Rows(at);
        const bool waiting = std::any_of(rows.begin(), rows.end(), [](const SubmissionRecord& r) {
            return r.State() == SubmissionState::Waiting;
        });
        if (!waiting || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kByWindow + kByCli));

    const std::map<std::string, Stored> stored = ServerSolutions(contest.File("contest.db"));
    std::map<std::string, int> rowsOfNumber;
    int lost = 0;
    for (const SubmissionRecord& row : rows) {
        SCOPED_TRACE("history row " + std::to_string(row.id) + ", server number \"" + row.serverId +
                     "\"");
        const SubmissionState state = row.State();
        ASSERT_NE(state, SubmissionState::Waiting);
        if (!row.serverId.empty()) ++rowsOfNumber[row.serverId];
        if (state == SubmissionState::AnswerLost) {
            ++lost;
            continue;
        }
        if (state == SubmissionState::SolvedEarlier) {
            EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [&](const auto& s) {
                return s.second.task == row.taskId && s.second.result == "0";
            })) << "solved earlier, with nothing solved";
            continue;
        }
        ASSERT_FALSE(row.serverId.empty()) << "a verdict of this server is filed by number";
        const auto found = stored.find(row.serverId);
        ASSERT_NE(found, stored.end());
        EXPECT_EQ(window.Source(row.id), found->second.source) << "another solution's verdict";
        EXPECT_EQ(row.taskId, found->second.task);
        EXPECT_EQ(row.Verdict()->result, found->second.result);
        EXPECT_EQ(row.Verdict()->testNumber, found->second.testNumber);
    }
    for (const auto& [number, count] : rowsOfNumber) {
        EXPECT_EQ(count, 1) << "server solution " << number << " is on more than one row";
    }
    window.Close(true);
    // What a run shows (how many answers the dead window lost) goes to the log.
    std::cerr << rows.size() << " rows, " << stored.size() << " stored, " << lost
              << " answers lost\n";
}

}  // namespace
}  // namespace kelvara
