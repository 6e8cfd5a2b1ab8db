// kelvara-server in an operator's hands: the everyday mistakes of a contest's first
// hour, each made on a real server process and its real files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "net/ServerSocket.h"
#include "protocol/Cp1251.h"
#include "support/DemoServer.h"
#include "support/Process.h"
#include "support/RawClient.h"
#include "support/ReadFile.h"
#include "support/TempDir.h"
#include "tools/server/ContestConfig.h"

namespace kelvara::server {
namespace {

using namespace std::chrono_literals;
using test::kAlphaLogin;
using test::RawClient;
using test::TaskRequest;

std::vector<std::string> Server(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KELVARA_SERVER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

test::ProcessResult RunServer(const test::TempDir& dir, const std::vector<std::string>& args) {
    return test::RunProcess(Server(args), "", dir.Path(), 20s);
}

// Team alpha logged in on `port`, the contest running.
struct Team {
    explicit Team(std::uint16_t port, const char* to = "127.0.0.1")
        : client(port, "127.0.0.1", to) {
        client.Send(kAlphaLogin);
        ready = client.WaitFor(" 209 ");
    }
    // Sends a solution and waits for its first answer; returns what came after it.
    std::string Submit(const std::string& source) {
        const std::size_t before = client.Received().size();
        client.Send(TaskRequest("1", "gcc", source));
        const std::regex answer("ARENIKA/1.0 (101|210|404|500) ");
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!std::regex_search(client.Received().substr(before), answer) &&
               std::chrono::steady_clock::now() < until && !client.Closed()) {
            client.WaitFor(std::string(1, '\0'), 100ms);  // reads what comes meanwhile
        }
        return client.Received().substr(before);
    }
    RawClient client;
    bool ready = false;
};

// The lines of a log file, waited for: the first line that contains `text`.
std::string WaitForLogLine(const std::string& path, const std::string& text,
                           std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream log(path);
        for (std::string line; std::getline(log, line);) {
            if (line.find(text) != std::string::npos) return line;
        }
        std::this_thread::sleep_for(50ms);
    }
    return "";
}

std::uint16_t PortIn(const std::string& line) {
    std::smatch port;
    if (!std::regex_search(line, port, std::regex(":([0-9]+);"))) return 0;
    return static_cast<std::uint16_t>(std::stoi(port[1].str()));
}

// Teams t0..t(count-1), code words w0..w(count-1), and wrong answers only, so that every
// solution is stored; `extra` settings first.
std::string ManyTeamsContest(int count, const std::string& extra) {
    std::string conf = "listen = 127.0.0.1\nport = 0\nstart_in = 0\njudge_delay_ms = 100\n" +
                       extra + "task = 1 Sum\nverdict = 1 6 1\ncompiler = gcc GNU C++\n";
    for (int t = 0; t < count; ++t) {
        conf +=
            "team = t" + std::to_string(t) + " " + CodeWordHashText("w" + std::to_string(t)) + "\n";
    }
    return conf;
}

std::uintmax_t FolderBytes(const std::string& folder) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    return bytes;
}

// The database the server keeps, or any other file, removed or replaced while it
// serves: the server notices, says why to the team and the log, takes nothing more, and
// leaves a copy of what it held that the next server can serve.
TEST(ServerOperations, ADatabaseRemovedOrReplacedWhileServingIsNoticedAndRescued) {
    struct Case {
        const char* name;
        const char* command;  // run in the contest's folder while it serves
        const char* said;
    };
    const Case cases[] = {
        {"database removed", "rm contest.db", "contest.db was removed"},
        {"database replaced", "cp contest.db other.db && mv other.db contest.db",
         "contest.db was replaced"},
        {"WAL removed", "rm contest.db-wal", "contest.db-wal was removed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.Write("contest.conf", test::DemoContest("verdict = 1 6 1\n"));
        test::BackgroundProcess server(Server({"contest.conf"}), dir.Path());
        Team team(test::ListeningPort(server));
        ASSERT_TRUE(team.ready) << server.ErrorOutput();
        ASSERT_NE(team.Submit("first").find(" 101 "), std::string::npos);

        ASSERT_EQ(test::RunProcess({"/bin/sh", "-c", c.command}, "", dir.Path(), 10s).exitCode, 0);
        const std::string answer = team.Submit("second");
        EXPECT_NE(answer.find(" 500 Error"), std::string::npos) << answer;
        EXPECT_NE(answer.find("Message: "), std::string::npos) << "the team hears why";
        EXPECT_FALSE(server.WaitForLine("no more solutions are taken", 5s).empty())
            << server.ErrorOutput();
        EXPECT_NE(server.ErrorOutput().find(c.said), std::string::npos) << server.ErrorOutput();
        server.Stop(SIGTERM);

        // The copy holds the solution taken before, and serves as a database.
        std::string rescued;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            const std::string name = entry.path().filename();
            if (name.rfind("contest.db.rescued-", 0) == 0) rescued = name;
        }
        ASSERT_FALSE(rescued.empty());
        const test::ProcessResult exported =
            RunServer(dir, {"export", "--database", rescued, "out"});
        EXPECT_EQ(exported.exitCode, 0) << exported.err;
        EXPECT_EQ(test::ReadFile(dir.File("out/000001-alpha-task1-gcc.src")), "first");
    }
}

// A server that dies leaves its last solutions in the WAL; without it the contest is
// not what the teams were told, so the next start refuses until the file is back or
// the operator says to go on. A clean stop leaves nothing behind to look for.
TEST(ServerOperations, AWalMissingAfterACrashStopsTheNextStart) {
    struct Case {
        const char* name;
        int signal;
        bool removeWal;
        std::vector<std::string> args;
        int exitCode;  // -2: it serves
        const char* said;
    };
    const Case cases[] = {
        {"killed, WAL removed", SIGKILL, true, {"contest.conf"}, 1, "contest.db-wal is missing"},
        {"killed, WAL removed, accepted",
         SIGKILL,
         true,
         {"--accept-lost-wal", "contest.conf"},
         -2,
         "listening on"},
        {"killed, WAL kept", SIGKILL, false, {"contest.conf"}, -2, "listening on"},
        {"stopped cleanly", SIGTERM, false, {"contest.conf"}, -2, "listening on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.Write("contest.conf", test::DemoContest());
        {
            test::BackgroundProcess first(Server({"contest.conf"}), dir.Path());
            Team team(test::ListeningPort(first));
            ASSERT_TRUE(team.ready) << first.ErrorOutput();
            ASSERT_NE(team.Submit("taken").find(" 101 "), std::string::npos);
            first.Stop(c.signal);
        }
        if (c.removeWal) std::filesystem::remove(dir.File("contest.db-wal"));
        test::BackgroundProcess second(Server(c.args), dir.Path());
        const std::string line = second.WaitForLine(c.said, 10s);
        EXPECT_FALSE(line.empty()) << second.ErrorOutput();
        if (c.exitCode >= 0) {
            const auto status = second.WaitForExit(10s);
            ASSERT_TRUE(status.has_value());
            EXPECT_EQ(WEXITSTATUS(*status), c.exitCode);
        }
    }
}

TEST(ServerOperations, ASecondServerOnTheSameDatabaseRefusesAndNamesTheFirst) {
    test::TempDir dir;
    dir.Write("contest.conf", test::DemoContest());
    test::BackgroundProcess first(Server({"contest.conf"}), dir.Path());
    Team team(test::ListeningPort(first));
    ASSERT_TRUE(team.ready) << first.ErrorOutput();

    // Its own port (0: the system's choice), the same database.
    const test::ProcessResult second = RunServer(dir, {"contest.conf"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("contest.db is served by another kelvara-server already (pid " +
                              std::to_string(first.Pid())),
              std::string::npos)
        << second.err;
    EXPECT_EQ(second.err.find("listening on"), std::string::npos) << second.err;
    // The first goes on serving, and the lock goes with it however it ends.
    EXPECT_NE(team.Submit("still served").find(" 101 "), std::string::npos);
    first.Stop(SIGKILL);
    test::BackgroundProcess third(Server({"contest.conf"}), dir.Path());
    EXPECT_NE(test::ListeningPort(third), 0) << third.ErrorOutput();
}

// A damaged index is found before a team is served; export still reads every solution.
TEST(ServerOperations, ADamagedDatabaseIsRefusedAndExportSavesWhatItCan) {
    test::TempDir dir;
    // Wrong answers only: every solution is stored.
    dir.Write("contest.conf", test::DemoContest("max_solutions_per_minute = 0\n"
                                                "task = 2 Two\ntask = 3 Three\nverdict = 1 6 1\n"
                                                "verdict = 2 6 1\nverdict = 3 6 1\n"));
    {
        test::BackgroundProcess server(Server({"contest.conf"}), dir.Path());
        Team team(test::ListeningPort(server));
        ASSERT_TRUE(team.ready) << server.ErrorOutput();
        for (int i = 0; i < 30; ++i) {
            team.client.Send(
                TaskRequest(std::to_string(1 + i % 3), "gcc", "solution " + std::to_string(i)));
        }
        ASSERT_TRUE(team.client.WaitFor("Submission-Id: 30\n"));
        server.Stop(SIGTERM);
    }
    const test::ProcessResult root = test::RunProcess(
        {"/usr/bin/sqlite3", "contest.db",
         "SELECT rootpage FROM sqlite_master WHERE name = 'submissions_standings'"},
        "", dir.Path(), 10s);
    ASSERT_EQ(root.exitCode, 0) << root.err;
    const long page = std::stol(root.out);
    {
        std::fstream file(dir.File("contest.db"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((page - 1) * 4096 + 8);
        const std::string garbage(200, '\x5a');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    const test::ProcessResult served = RunServer(dir, {"contest.conf"});
    EXPECT_EQ(served.exitCode, 1);
    EXPECT_NE(served.err.find("contest.db is damaged"), std::string::npos) << served.err;
    EXPECT_NE(served.err.find("export --database contest.db"), std::string::npos) << served.err;
    EXPECT_EQ(served.err.find("listening on"), std::string::npos);

    const test::ProcessResult exported = RunServer(dir, {"export", "out"});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out, "exported 30 solutions from contest.db to out\n");
}

// A start that fails stores nothing: the contest still starts start_in after the start
// that works. A contest kept from an earlier run keeps its start, and says which of
// the file's settings it therefore ignores.
TEST(ServerOperations, TheStartIsStoredOnlyOnceTheServerListensAndChangesAreSaid) {
    test::TempDir dir;
    ServerSocket taken(0, "127.0.0.1", 1);
    ASSERT_TRUE(taken.IsValid());
    const std::string port = std::to_string(taken.LocalPort());
    const auto contest = [&](const std::string& startIn, const std::string& length) {
        std::string text = test::DemoContest("length = " + length + "\nstandings_port = 0\n");
        text.replace(text.find("port = 0"), 8, "port = " + port);
        text.replace(text.find("start_in = 0"), 12, "start_in = " + startIn);
        dir.Write("contest.conf", text);
    };
    contest("30", "3600");
    const test::ProcessResult refused = RunServer(dir, {"contest.conf"});
    ASSERT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("cannot listen on 127.0.0.1:" + port), std::string::npos);

    std::this_thread::sleep_for(1500ms);  // what the failed start would have used up
    taken.Close();
    {
        test::BackgroundProcess server(Server({"contest.conf"}), dir.Path());
        const std::string line = server.WaitForLine("listening on", 10s);
        EXPECT_NE(line.find("the contest starts in 30 s for 3600 s"), std::string::npos)
            << server.ErrorOutput();
        EXPECT_EQ(server.ErrorOutput().find("is ignored"), std::string::npos);
        server.Stop(SIGTERM);
    }
    contest("5", "5400");
    test::BackgroundProcess server(Server({"contest.conf"}), dir.Path());
    server.WaitForLine("listening on", 10s);
    const std::string log = server.ErrorOutput();
    EXPECT_TRUE(std::regex_search(
        log, std::regex("the contest kept in contest.db starts at [0-9-]+ [0-9:]+; start_in = 5 "
                        "is ignored; delete the database to start again")))
        << log;
    EXPECT_NE(log.find("length = 5400 differs from the 3600 s of the contest kept in contest.db: "
                       "it now ends at "),
              std::string::npos)
        << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("database /.+/contest.db: 1 teams, 1 tasks")))
        << log;
}

TEST(ServerOperations, AContestFileWithTwoOfOneThingIsRefusedNamingBothLines) {
    const std::string beta = CodeWordHashText("beta-2026");
    const struct {
        std::string extra;
        const char* said;
    } cases[] = {
        {"team = alpha " + beta + "\n", "line 8: team alpha is listed already, on line 5"},
        {"team = beta " + CodeWordHashText("alpha-2026") + "\n",
         "line 8: team beta has the same code word as the team on line 5"},
        {"task = 1 Again\n", "line 8: task 1 is listed already, on line 6"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        dir.Write("contest.conf", test::DemoContest(c.extra));
        const test::ProcessResult result = RunServer(dir, {"contest.conf"});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir.File("contest.db")));
    }
}

// A stranger that connects again and again and sends nothing but refused requests: each
// connection is closed at its third refusal, and what it writes to the log is rationed.
TEST(ServerOperations, AStrangersFloodCannotFillTheDisk) {
    test::TempDir dir;
    dir.Write("contest.conf", test::DemoContest());
    test::BackgroundProcess server(Server({"--log", "server.log", "contest.conf"}), dir.Path());
    const std::uint16_t port = PortIn(WaitForLogLine(dir.File("server.log"), "listening on"));
    ASSERT_NE(port, 0) << server.ErrorOutput();

    {
        RawClient once(port);
        once.Send(
            "GET-TASKS ARENIKA/1.0\n\nHELLO\n\nTASK ARENIKA/1.0\n\nGET-TASKS ARENIKA/1.0\n\n");
        EXPECT_TRUE(once.WaitForClose());
        EXPECT_EQ(std::regex_search(once.Received(), std::regex(" 40[04] ")), true);
        std::size_t answers = 0;
        for (auto at = once.Received().find("ARENIKA/1.0 "); at != std::string::npos;
             at = once.Received().find("ARENIKA/1.0 ", at + 1)) {
            ++answers;
        }
        EXPECT_EQ(answers, 3u) << once.Received();
    }
    const std::uintmax_t before = FolderBytes(dir.Path());
    const auto until = std::chrono::steady_clock::now() + 10s;
    int connections = 0;
    std::string junk;
    for (int i = 0; i < 5; ++i) junk += "RATING-PART ARENIKA/1.0\nFrom: 1\n\nJUNK\n\n";
    while (std::chrono::steady_clock::now() < until) {
        RawClient stranger(port);
        stranger.Send(junk);
        stranger.WaitFor(" 400 Denied", 1s);  // and hangs up: a flood waits for nothing
        ++connections;
    }
    const std::uintmax_t grown = FolderBytes(dir.Path()) - before;
    EXPECT_LT(grown, 100u * 1024) << connections << " connections";
    EXPECT_GT(connections, 100) << "the flood was one";
    EXPECT_FALSE(WaitForLogLine(dir.File("server.log"), "are left out for now").empty());
    // Once the address has been quiet, the count is written.
    EXPECT_FALSE(WaitForLogLine(dir.File("server.log"),
                                "lines about connections from 127.0.0.1 "
                                "that had not logged in were left out",
                                15s)
                     .empty());
    Team team(port);
    EXPECT_TRUE(team.ready) << "a team still gets in";
}

TEST(ServerOperations, EachTeamsShareIsLimitedAcrossRestarts) {
    struct Case {
        const char* name;
        const char* settings;
        std::string source;
        int accepted;
        const char* refusal;
    };
    const Case cases[] = {
        {"per minute", "max_solutions_per_minute = 3\n", "int main() {}", 3,
         "не больше 3 в минуту от команды"},
        {"stored", "max_solutions_per_minute = 0\nmax_stored_mb = 1\n",
         std::string(400 * 1024, 'x'), 2, "уже сохранила на сервере 1 МБ решений"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.Write("contest.conf",
                  test::DemoContest(std::string(c.settings) + "task = 2 Two\nverdict = 2 6 1\n"));
        for (int run = 0; run < 2; ++run) {
            test::BackgroundProcess server(Server({"contest.conf"}), dir.Path());
            Team team(test::ListeningPort(server));
            ASSERT_TRUE(team.ready) << server.ErrorOutput();
            for (int i = 0; i < (run == 0 ? c.accepted : 0); ++i) {
                team.client.Send(TaskRequest("2", "gcc", c.source + std::to_string(i)));
                ASSERT_TRUE(team.client.WaitFor("Submission-Id: " + std::to_string(i + 1) + "\n"))
                    << team.client.Received();
            }
            const std::size_t before = team.client.Received().size();
            team.client.Send(TaskRequest("2", "gcc", c.source));
            ASSERT_TRUE(team.client.WaitFor(" 404 Error\n")) << team.client.Received();
            const std::string refusal = team.client.Received().substr(before);
            EXPECT_NE(refusal.find(Utf8ToCp1251(c.refusal)), std::string::npos) << refusal;
            EXPECT_FALSE(server.WaitForLine("TASK 2 refused: ", 5s).empty());
            server.Stop(SIGTERM);
        }
    }
}

// Nine teams send a solution of the largest size at once: the bodies being read share
// one bound (ReceiveBudget), the rest wait in the network, and every one is stored.
TEST(ServerOperations, SolutionsInFlightShareOneMemoryBound) {
    constexpr int kTeams = 9;
    test::TempDir dir;
    dir.Write("contest.conf", ManyTeamsContest(kTeams, "max_stored_mb = 0\n"));
    test::BackgroundProcess server(Server({"--log", "server.log", "contest.conf"}), dir.Path());
    const std::uint16_t port = PortIn(WaitForLogLine(dir.File("server.log"), "listening on"));
    ASSERT_NE(port, 0) << server.ErrorOutput();

    // The largest body the protocol takes: 16 MiB of Base64 and its NUL.
    const std::string request =
        TaskRequest("1", "gcc", std::string((16 * 1024 * 1024 - 4) / 4 * 3, 'x'));
    const std::size_t half = request.size() / 2;
    std::vector<std::unique_ptr<RawClient>> teams;
    for (int t = 0; t < kTeams; ++t) {
        teams.push_back(std::make_unique<RawClient>(port));
        teams.back()->Send("LOGIN team ARENIKA/1.0\nPassword: w" + std::to_string(t) + "\n\n");
        ASSERT_TRUE(teams.back()->WaitFor(" 209 "));
    }
    const std::int64_t before = server.ResidentBytes();
    std::vector<std::thread> senders;
    std::atomic<bool> goOn{false};
    for (auto& team : teams) {
        senders.emplace_back([&, client = team.get()] {
            client->Send(request.substr(0, half));
            while (!goOn) std::this_thread::sleep_for(10ms);
            client->Send(request.substr(half));
        });
    }
    // Time for every first half to be read, were there room for it; those without room
    // wait in their send.
    std::this_thread::sleep_for(2s);
    const std::int64_t holding = server.ResidentBytes() - before;
    goOn = true;
    for (auto& sender : senders) sender.join();
    for (auto& team : teams) EXPECT_TRUE(team->WaitFor(" 101 Queued", 60s)) << team->Received();
    // Unbounded, nine halves would be read: 9 x 8 MiB and their copies.
    EXPECT_LT(holding, 48 * 1024 * 1024) << "resident memory grew by " << holding;
}

// Steady load with the standings read all the while (readers that hold old snapshots):
// the WAL is started over whenever it passes its limit, not only at a clean stop.
TEST(ServerOperations, TheWalStaysBoundedUnderSteadyLoad) {
    constexpr int kTeams = 8;
    test::TempDir dir;
    dir.Write("contest.conf", ManyTeamsContest(kTeams,
                                               "max_solutions_per_minute = 0\nmax_stored_mb = 0\n"
                                               "wal_limit_mb = 4\n"));
    // The log goes to a file: a pipe nobody reads for a minute would hold the server up.
    test::BackgroundProcess server(Server({"--log", "server.log", "contest.conf"}), dir.Path());
    const std::uint16_t port = PortIn(WaitForLogLine(dir.File("server.log"), "listening on"));
    ASSERT_NE(port, 0) << server.ErrorOutput();
    std::smatch found;
    const std::string standingsLine = WaitForLogLine(dir.File("server.log"), "standings on");
    ASSERT_TRUE(std::regex_search(standingsLine, found, std::regex(":([0-9]+)/")));
    const int standingsPort = std::stoi(found[1].str());

    std::atomic<bool> done{false};
    std::atomic<int> stored{0};
    std::vector<std::thread> load;
    for (int t = 0; t < kTeams; ++t) {
        load.emplace_back([&, t] {
            RawClient team(port);
            team.Send("LOGIN team ARENIKA/1.0\nPassword: w" + std::to_string(t) + "\n\n");
            if (!team.WaitFor(" 209 ")) return;
            const std::string source(20 * 1024, static_cast<char>('a' + t));
            std::size_t seen = 0;  // of the replies received: up to the last "101" counted
            while (!done) {
                team.Send(TaskRequest("1", "gcc", source));
                for (;;) {
                    const std::size_t at = team.Received().find(" 101 Queued", seen);
                    if (at != std::string::npos) {
                        seen = at + 1;
                        break;
                    }
                    if (done || team.Closed()) return;
                    team.WaitFor(std::string(1, '\0'), 50ms);  // reads what comes meanwhile
                }
                ++stored;
                std::this_thread::sleep_for(50ms);
            }
        });
    }
    // The standings read all the while: readers that hold a snapshot of their own.
    load.emplace_back([&] {
        httplib::Client http("127.0.0.1", standingsPort);
        while (!done) {
            http.Get("/api/contests/demo/scoreboard");
            std::this_thread::sleep_for(200ms);
        }
    });
    std::uintmax_t largest = 0;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code missing;
        const std::uintmax_t size = std::filesystem::file_size(dir.File("contest.db-wal"), missing);
        if (!missing) largest = std::max(largest, size);
        std::this_thread::sleep_for(250ms);
    }
    done = true;
    for (auto& thread : load) thread.join();
    // The load wrote many times the limit; the WAL stayed within a moment's growth of it.
    EXPECT_GT(stored.load() * 20 * 1024, 10 * 4 * 1024 * 1024) << stored.load() << " stored";
    EXPECT_LT(largest, 16u * 1024 * 1024);
    EXPECT_EQ(WaitForLogLine(dir.File("server.log"), "checkpoint failed", 200ms), "");
}

// A closed terminal (SIGHUP) never ends the server; with --log it opens the log again,
// so that a rotation can move the old file away.
TEST(ServerOperations, SighupReopensTheLogAndNeverStopsTheServer) {
    for (const bool logged : {true, false}) {
        SCOPED_TRACE(logged ? "--log" : "standard error");
        test::TempDir dir;
        dir.Write("contest.conf", test::DemoContest());
        std::vector<std::string> args = {"contest.conf"};
        if (logged) args = {"--log", "server.log", "contest.conf"};
        test::BackgroundProcess server(Server(args), dir.Path());
        const std::uint16_t port =
            logged ? PortIn(WaitForLogLine(dir.File("server.log"), "listening on"))
                   : test::ListeningPort(server);
        ASSERT_NE(port, 0) << server.ErrorOutput();
        if (logged) {
            EXPECT_EQ(server.WaitForLine("", 300ms), "") << "the log is in its file";
            std::filesystem::rename(dir.File("server.log"), dir.File("server.log.1"));
        }
        ASSERT_EQ(::kill(server.Pid(), SIGHUP), 0);
        if (logged) {
            EXPECT_FALSE(WaitForLogLine(dir.File("server.log"), "opened again").empty());
        } else {
            EXPECT_FALSE(server.WaitForLine("SIGHUP: no log file to reopen", 5s).empty());
        }
        EXPECT_FALSE(server.WaitForExit(300ms).has_value()) << "SIGHUP ended the server";
        Team team(port);
        EXPECT_TRUE(team.ready);
        if (logged) {
            EXPECT_FALSE(WaitForLogLine(dir.File("server.log"), "team alpha logged in").empty());
            EXPECT_EQ(WaitForLogLine(dir.File("server.log.1"), "team alpha", 200ms), "");
        }
    }
}

// `backup` while serving, and export of the copy when it is read-only (kept safe), and
// of a copy made the old way (sqlite3 .backup, a WAL database) in a read-only folder.
TEST(ServerOperations, ABackupIsTheOwnersAndAReadOnlyCopyExports) {
    test::TempDir dir;
    dir.Write("contest.conf", test::DemoContest());
    test::BackgroundProcess server(Server({"contest.conf"}), dir.Path());
    Team team(test::ListeningPort(server));
    ASSERT_TRUE(team.ready) << server.ErrorOutput();
    ASSERT_NE(team.Submit("kept").find(" 101 "), std::string::npos);

    const test::ProcessResult backup = RunServer(dir, {"backup", "safe/copy.db"});
    EXPECT_EQ(backup.exitCode, 1) << "no such folder: " << backup.err;
    std::filesystem::create_directory(dir.File("safe"));
    const test::ProcessResult copied = RunServer(dir, {"backup", "safe/copy.db"});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    EXPECT_EQ(copied.out, "copied contest.db to safe/copy.db\n");
    struct stat made {};
    ASSERT_EQ(::stat(dir.File("safe/copy.db").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0600u);
    ASSERT_EQ(test::RunProcess({"/usr/bin/sqlite3", "contest.db", ".backup safe/old.db"}, "",
                               dir.Path(), 10s)
                  .exitCode,
              0);

    // Read-only for everyone, the reader no owner: as root, another user reads.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
    for (const char* name : {"safe/copy.db", "safe/old.db"}) {
        std::filesystem::permissions(dir.File(name), std::filesystem::perms(0444));
    }
    std::filesystem::permissions(dir.File("safe"), std::filesystem::perms(0555));
    std::filesystem::create_directory(dir.File("out"));
    std::filesystem::permissions(dir.File("out"), std::filesystem::perms(0777));
    for (const char* name : {"safe/copy.db", "safe/old.db"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> argv;
        if (::geteuid() == 0) {
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        const std::string out = std::string("out/") + (name[5] == 'c' ? "a" : "b");
        for (const std::string& word : Server({"export", "--database", name, out})) {
            argv.push_back(word);
        }
        const test::ProcessResult exported = test::RunProcess(argv, "", dir.Path(), 10s);
        EXPECT_EQ(exported.exitCode, 0) << exported.err;
        EXPECT_EQ(test::ReadFile(dir.File(out + "/000001-alpha-task1-gcc.src")), "kept");
    }
    std::filesystem::permissions(dir.File("safe"), std::filesystem::perms(0755));
}

// Behind listen = 0.0.0.0, RATING names the address each team reached the server on.
TEST(ServerOperations, RatingBehindAnyAddressNamesTheOneTheTeamReached) {
    test::TempDir dir;
    std::string conf = test::DemoContest();
    conf.replace(conf.find("listen = 127.0.0.1"), 18, "listen = 0.0.0.0");
    dir.Write("contest.conf", conf);
    test::BackgroundProcess server(Server({"contest.conf"}), dir.Path());
    const std::uint16_t port = test::ListeningPort(server);
    ASSERT_NE(port, 0) << server.ErrorOutput();
    for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
        SCOPED_TRACE(address);
        RawClient team(port, "127.0.0.1", address);
        team.Send("RATING ARENIKA/1.0\n\n");
        ASSERT_TRUE(team.WaitFor("/api/contests/demo")) << team.Received();
        EXPECT_TRUE(std::regex_search(
            team.Received(),
            std::regex("\n\n" + std::regex_replace(std::string(address), std::regex("\\."), "\\.") +
                       ":[0-9]+/api/contests/demo$")))
            << team.Received();
        EXPECT_EQ(team.Received().find("0.0.0.0"), std::string::npos);
    }
}

// Idle and slow clients cost the standings a socket, not a worker; a head of 100,000
// headers is refused, and its memory comes back.
TEST(ServerOperations, TheStandingsAnswerBesideIdleSlowAndHugeRequests) {
    test::TempDir dir;
    dir.Write("contest.conf", test::DemoContest());
    test::BackgroundProcess server(Server({"contest.conf"}), dir.Path());
    ASSERT_NE(test::ListeningPort(server), 0) << server.ErrorOutput();
    std::smatch found;
    const std::string line = server.WaitForLine("standings on", 5s);
    ASSERT_TRUE(std::regex_search(line, found, std::regex(":([0-9]+)/")));
    const int port = std::stoi(found[1].str());

    std::vector<std::unique_ptr<RawClient>> idle, slow;
    for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<RawClient>(port));
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<RawClient>(port));
        slow.back()->Send("GET / HTTP/1.1\r\nHost: x\r\n");
    }
    std::atomic<bool> done{false};
    std::thread dribble([&] {
        while (!done) {
            for (auto& client : slow) client->Send("X");
            std::this_thread::sleep_for(500ms);
        }
    });
    for (int round = 0; round < 3; ++round) {
        httplib::Client http("127.0.0.1", port);
        http.set_connection_timeout(1, 0);
        http.set_read_timeout(1, 0);
        const auto answer = http.Get("/api/contests/demo/scoreboard");
        ASSERT_TRUE(answer) << "round " << round << ": " << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200);
        std::this_thread::sleep_for(300ms);
    }
    done = true;
    dribble.join();

    const std::int64_t before = server.ResidentBytes();
    std::string huge = "GET / HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 100000; ++i) huge += "X-" + std::to_string(i) + ": v\r\n";
    huge += "\r\n";
    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<RawClient>> senders;
        for (int i = 0; i < 8; ++i) {
            senders.push_back(std::make_unique<RawClient>(port));
            senders.back()->Send(huge);
        }
        for (auto& sender : senders) {
            sender->WaitForClose(5s);
            EXPECT_NE(sender->Received().find(" 431 "), std::string::npos)
                << sender->Received().substr(0, 200);
        }
    }
    EXPECT_LT(server.ResidentBytes() - before, 16 * 1024 * 1024)
        << before << " bytes before, " << server.ResidentBytes() << " after";
}

}  // namespace
}  // namespace kelvara::server
