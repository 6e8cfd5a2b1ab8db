// kelvara-server as an operator runs it: its own process, its files, its limits, and
// kill -9 in the middle of a contest.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/ContestClient.h"
#include "support/DemoServer.h"
#include "support/Process.h"
#include "support/RawClient.h"
#include "support/ReadFile.h"
#include "support/TempDir.h"
#include "tools/server/ContestConfig.h"
#include "tools/server/ContestDatabase.h"

namespace kelvara::server {
namespace {

using namespace std::chrono_literals;
using test::kAlphaLogin;
using test::RawClient;
using test::TaskRequest;

// A shell line that runs the server on `args` under `limits` (prlimit options; may be
// empty), standard output into stdout.txt, with SIGXFSZ ignored: a file size limit then
// fails a write instead of killing the server, as a full disk would.
std::vector<std::string> ServerCommand(const std::string& limits, const std::string& args) {
    return {"/bin/sh", "-c",
            "trap '' XFSZ; exec /usr/bin/prlimit " + limits + " -- " KELVARA_SERVER_PATH " " +
                args + " > stdout.txt"};
}

// The contest file's lines of teams team0, team1... with code words word0, word1...
std::string TeamLines(int count) {
    std::string lines;
    for (int t = 0; t < count; ++t) {
        lines += "team = team" + std::to_string(t) + " " +
                 CodeWordHashText("word" + std::to_string(t)) + "\n";
    }
    return lines;
}

// The server started by `command` in `dir`, and team alpha logging in on it.
struct ServedTeam {
    ServedTeam(const std::vector<std::string>& command, const test::TempDir& dir)
        : server(command, dir.Path()), port(test::ListeningPort(server)), team(port) {
        team.Send(kAlphaLogin);
    }
    // True once the team is in and the contest runs.
    bool Ready() { return port != 0 && team.WaitFor(" 209 "); }

    test::BackgroundProcess server;
    std::uint16_t port;
    RawClient team;
};

// Nothing of the protocol is written anywhere unless --trace asks for it: a stranger
// sending large bodies leaves the server's output as quiet as a team does.
TEST(ServerProcess, NothingIsTracedUnlessAskedFor) {
    for (const bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "with --trace" : "by default");
        test::TempDir dir;
        dir.Write("contest.conf", test::DemoContest());
        ServedTeam served(
            ServerCommand("", std::string(traced ? "--trace trace.log " : "") + "contest.conf"),
            dir);
        ASSERT_TRUE(served.Ready()) << served.server.ErrorOutput();
        {
            RawClient stranger(served.port);
            for (int i = 0; i < 5; ++i)
                stranger.Send(TaskRequest("1", "gcc", std::string(45000, 'A')));
            stranger.WaitFor(" 400 Denied");
        }
        served.team.Send(TaskRequest("1", "gcc", "int main() {}"));
        ASSERT_TRUE(served.team.WaitFor(" 202 "));
        test::BackgroundProcess& server = served.server;
        server.Stop(SIGTERM);
        EXPECT_EQ(test::ReadFile(dir.File("stdout.txt")), "");
        EXPECT_LT(server.ErrorOutput().size(), 4000u) << server.ErrorOutput();
        EXPECT_EQ(server.ErrorOutput().find("AAAA"), std::string::npos);
        EXPECT_EQ(std::filesystem::exists(dir.File("trace.log")), traced);
        if (traced) {
            const std::string trace = test::ReadFile(dir.File("trace.log"));
            EXPECT_NE(trace.find("< TASK ARENIKA/1.0"), std::string::npos) << trace;
            EXPECT_EQ(trace.find("AAAA"), std::string::npos) << "nothing of the stranger";
            EXPECT_EQ(trace.find("alpha-2026"), std::string::npos);
        }
    }
}

// A solution that cannot be written whole (here a file size limit, as a full disk)
// leaves nothing behind; the team hears so, and the next solution is stored as usual.
TEST(ServerProcess, ASolutionIsStoredWholeOrNotAtAll) {
    test::TempDir dir;
    dir.Write("contest.conf", test::DemoContest());
    ServedTeam served(ServerCommand("--fsize=393216", "contest.conf"), dir);
    ASSERT_TRUE(served.Ready()) << served.server.ErrorOutput();
    RawClient& team = served.team;
    team.Send(TaskRequest("1", "gcc", std::string(1 << 20, 'x')));
    EXPECT_TRUE(team.WaitFor(" 500 Error\n")) << team.Received();
    team.Send(TaskRequest("1", "gcc", "small"));
    EXPECT_TRUE(team.WaitFor(" 202 Checked")) << team.Received();
    served.server.Stop(SIGTERM);

    const test::ProcessResult exported = test::RunProcess(
        {KELVARA_SERVER_PATH, "export", "--database", "contest.db", "out"}, "", dir.Path(), 10s);
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out, "exported 1 solutions from contest.db to out\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("out"))) {
        names.push_back(entry.path().filename());
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(test::ReadFile(dir.File("out/" + names[0])), "small");
}

// The backup the README gives, taken while the server runs, holds the whole contest.
TEST(ServerProcess, ABackupTakenWhileServingHoldsTheContest) {
    test::TempDir dir;
    dir.Write("contest.conf", test::DemoContest());
    ServedTeam served(ServerCommand("", "contest.conf"), dir);
    ASSERT_TRUE(served.Ready()) << served.server.ErrorOutput();
    RawClient& team = served.team;
    team.Send(TaskRequest("1", "gcc", "first"));
    ASSERT_TRUE(team.WaitFor(" 202 Checked"));
    const test::ProcessResult backup = test::RunProcess(
        {"/usr/bin/sqlite3", "contest.db", ".backup backup.db"}, "", dir.Path(), 10s);
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    team.Send(TaskRequest("1", "gcc", "after the backup"));
    ASSERT_TRUE(team.WaitFor(" 210 Solved before"));

    const test::ProcessResult exported = test::RunProcess(
        {KELVARA_SERVER_PATH, "export", "--database", "backup.db", "out"}, "", dir.Path(), 10s);
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(test::ReadFile(dir.File("out/000001-alpha-task1-gcc.src")), "first");
}

TEST(ServerProcess, ExportSaysWhatIsWrong) {
    test::TempDir dir;
    dir.Write("notes.db", "not a database at all, just some words of text");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* err;
    };
    const Case cases[] = {
        {{"export", "out"}, 1, "contest.db"},
        {{"export", "--database", "notes.db", "out"}, 1, "notes.db"},
        {{"export"}, 2, "usage"},
        {{"export", "a", "b"}, 2, "usage"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {KELVARA_SERVER_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const test::ProcessResult result = test::RunProcess(argv, "", dir.Path(), 10s);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir.File("contest.db"))) << "export creates none";
    }
}

// The soft limit on open files is raised to the hard one; what still does not fit is
// said at start-up, with the number that does.
TEST(ServerProcess, TheOpenFileLimitIsRaisedAndWhatDoesNotFitIsSaid) {
    struct Case {
        const char* limits;
        int maxConnections;
        const char* said;  // nullptr: nothing is said
    };
    const Case cases[] = {
        {"--nofile=64:232", 500, "the open-file limit of 232 fits only 100 connections"},
        {"--nofile=64:1056", 500, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limits);
        test::TempDir dir;
        dir.Write(
            "contest.conf",
            test::DemoContest("max_connections = " + std::to_string(c.maxConnections) + "\n"));
        test::BackgroundProcess server(ServerCommand(c.limits, "contest.conf"), dir.Path());
        ASSERT_NE(test::ListeningPort(server), 0) << server.ErrorOutput();
        server.WaitForLine("\n", 300ms);  // the lines after the first
        if (c.said != nullptr) {
            EXPECT_NE(server.ErrorOutput().find(c.said), std::string::npos) << server.ErrorOutput();
        } else {
            EXPECT_EQ(server.ErrorOutput().find("open-file limit"), std::string::npos)
                << server.ErrorOutput();
        }
    }
}

// The crash test: teams submit while the server is killed (SIGKILL) at random moments
// and started again on its database. Every solution answered "101" ends in a verdict at
// its team; one whose answer was lost in a crash in at most one; nothing else is judged.
// Each solution has a task of its own, so a verdict names its solution. The tasks are
// judged for real, so kills fall while solutions are compiled and run; a solution being
// judged at a kill is judged again after the restart.
//
// Delivery is at least once: a kill between writing a verdict and storing that it went
// out sends it again at the team's next login. So a verdict comes at most once on one
// connection, and again only on a later one, at most once per kill (a team has one
// solution out at a time).
class CrashingServer {
  public:
    explicit CrashingServer(test::TempDir& dir) : dir(dir) {}
    // Starts the server; after the first start always on the same port.
    bool Start() {
        process = std::make_unique<test::BackgroundProcess>(
            std::vector<std::string>{KELVARA_SERVER_PATH, "contest.conf"}, dir.Path());
        const std::uint16_t got = test::ListeningPort(*process);
        if (got == 0) return false;
        if (port.load() == 0) {
            port.store(got);
            std::string conf = test::ReadFile(dir.File("contest.conf"));
            conf.replace(conf.find("port = 0"), 8, "port = " + std::to_string(got));
            dir.Write("contest.conf", conf);
        }
        return got == port.load();
    }
    void Kill() {
        process->Stop(SIGKILL);
        logs += process->ErrorOutput();
    }
    // What every server killed so far wrote.
    const std::string& Logs() const { return logs; }
    std::uint16_t Port() const { return port.load(); }
    std::string Log() const { return process ? process->ErrorOutput() : std::string(); }

  private:
    test::TempDir& dir;
    std::unique_ptr<test::BackgroundProcess> process;
    std::atomic<std::uint16_t> port{0};
    std::string logs;
};

// Right on every test of the crash test's package; its pauses make the judging of each
// solution last long enough for the kills to fall in it.
const std::string kSolution =
    "import time\ntime.sleep(0.05)\nprint(sum(map(int, input().split())))\n";

struct TeamRecord {
    std::set<int> queued;                      // answered "101"
    std::set<int> uncertain;                   // sent, and the connection died before its answer
    std::map<int, std::vector<int>> verdicts;  // the connections each came on, by number
};

// One team: sends solutions 0..count-1 one at a time, each once the verdicts of those
// before it have come, as a contestant would; reconnects whenever the server is gone.
// Ends when every queued solution has its verdict, or at `until`.
void PlayTeam(const CrashingServer& server, int team, int count,
              std::chrono::steady_clock::time_point until, TeamRecord& record) {
    const std::string login =
        "LOGIN team ARENIKA/1.0\nPassword: word" + std::to_string(team) + "\n\n";
    int next = 0;
    int connectionNumber = 0;
    const auto allJudged = [&] {
        for (int task : record.queued) {
            if (record.verdicts[task].empty()) return false;
        }
        return true;
    };
    while (std::chrono::steady_clock::now() < until && (next < count || !allJudged())) {
        RawClient client(server.Port());
        if (!client.Connected()) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        client.Send(login);
        ++connectionNumber;
        std::size_t parsed = 0;
        int inFlight = -1;
        const auto take = [&] {
            // Replies carry no body here: each ends with an empty line.
            const std::string& got = client.Received();
            for (std::size_t end; (end = got.find("\n\n", parsed)) != std::string::npos;) {
                const std::string reply = got.substr(parsed, end - parsed);
                parsed = end + 2;
                std::smatch task;
                std::regex_search(reply, task, std::regex("Task-Id: t([0-9]+)"));
                if (reply.find(" 202 Checked") != std::string::npos) {
                    record.verdicts[std::stoi(task[1].str())].push_back(connectionNumber);
                } else if (reply.find(" 101 Queued") != std::string::npos) {
                    record.queued.insert(std::stoi(task[1].str()));
                    if (std::stoi(task[1].str()) == inFlight) inFlight = -1;
                }
            }
        };
        while (!client.Closed() && std::chrono::steady_clock::now() < until) {
            if (inFlight < 0 && next < count && allJudged() &&
                client.Received().find(" 200 OK") != std::string::npos) {
                inFlight = next++;
                client.Send(TaskRequest("t" + std::to_string(inFlight), "gcc", kSolution));
            }
            client.WaitFor(std::string("\0", 1), 50ms);
            take();
            if (next == count && inFlight < 0 && allJudged()) return;
        }
        if (inFlight >= 0) record.uncertain.insert(inFlight);
    }
}

TEST(ServerProcess, EveryQueuedSolutionGetsItsVerdictAcrossKills) {
    constexpr int kTeams = 4;
    constexpr int kSolutions = 30;
    constexpr int kKills = 5;
    test::TempDir dir;
    std::string conf =
        "listen = 127.0.0.1\nport = 0\nstart_in = 0\njudge_delay_ms = 150\n"
        // Its own port across restarts; the standings' port the system's choice each time
        // (the port after it may be any client's by then).
        "standings_port = 0\n"
        "max_solutions_per_minute = 0\njudge_workers = 2\n"
        "compiler = gcc Python\nlanguage = gcc python3\n";
    std::filesystem::create_directories(dir.File("sum/data/secret"));
    dir.Write("sum/.timelimit", "1\n");
    for (const char* test : {"1", "2", "3"}) {
        dir.Write(std::string("sum/data/secret/") + test + ".in", std::string(test) + " 1\n");
        dir.Write(std::string("sum/data/secret/") + test + ".ans",
                  std::to_string(std::stoi(test) + 1) + "\n");
    }
    conf += TeamLines(kTeams);
    for (int s = 0; s < kSolutions; ++s) {
        conf += "problem = t" + std::to_string(s) + " sum\n";
    }
    dir.Write("contest.conf", conf);
    CrashingServer server(dir);
    ASSERT_TRUE(server.Start());

    const auto until = std::chrono::steady_clock::now() + 60s;
    std::vector<TeamRecord> records(kTeams);
    std::vector<std::thread> teams;
    for (int t = 0; t < kTeams; ++t) {
        teams.emplace_back(PlayTeam, std::cref(server), t, kSolutions, until, std::ref(records[t]));
    }
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause(200, 900);
    for (int kill = 0; kill < kKills; ++kill) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        server.Kill();
        ASSERT_TRUE(server.Start()) << server.Log();
    }
    for (auto& team : teams) team.join();

    int queued = 0;
    for (int t = 0; t < kTeams; ++t) {
        SCOPED_TRACE("team" + std::to_string(t));
        const TeamRecord& r = records[t];
        queued += static_cast<int>(r.queued.size());
        int again = 0;
        for (int s = 0; s < kSolutions; ++s) {
            const auto found = r.verdicts.find(s);
            const std::vector<int> on =
                found == r.verdicts.end() ? std::vector<int>() : found->second;
            const bool sent = r.queued.count(s) != 0 || r.uncertain.count(s) != 0;
            if (r.queued.count(s) != 0) {
                EXPECT_GE(on.size(), 1u) << "solution t" << s << " was queued";
            } else if (!sent) {
                EXPECT_TRUE(on.empty()) << "solution t" << s << " was never sent";
            }
            for (std::size_t i = 1; i < on.size(); ++i) {
                EXPECT_LT(on[i - 1], on[i]) << "solution t" << s << ": twice on one connection";
            }
            if (!on.empty()) again += static_cast<int>(on.size()) - 1;
        }
        EXPECT_LE(again, kKills) << "verdicts sent again beyond one per kill";
    }
    EXPECT_GT(queued, kTeams * kSolutions / 2) << "the run did its work between the kills";
    EXPECT_TRUE(std::regex_search(server.Logs() + server.Log(),
                                  std::regex("taken up from .*: [1-9][0-9]* solutions to judge")))
        << "no kill fell while a solution waited or was judged";
}

// kill -9 while many teams send at once, so that their solutions share transactions
// and one falls in the middle of a group: every solution answered "101" is in the
// database the killed server leaves, under the number its answer gave, with its own
// source. Three kills, the server started again on its database after each.
TEST(ServerProcess, EverySolutionAnsweredIsStoredWhenKilledInTheMiddleOfAGroup) {
    constexpr int kTeams = 24;
    constexpr int kKills = 3;
    constexpr int kBurst = 4;
    test::TempDir dir;
    std::string conf =
        "listen = 127.0.0.1\nport = 0\nstart_in = 0\njudge_delay_ms = 100\n"
        // As in the crash test: the standings' port the system's choice at each start.
        "standings_port = 0\n"
        "max_solutions_per_minute = 0\nmax_stored_mb = 0\ntask = 1 Sum\nverdict = 1 6 1\n"
        "compiler = gcc GNU C++\n";
    conf += TeamLines(kTeams);
    dir.Write("contest.conf", conf);
    CrashingServer server(dir);
    std::map<std::string, std::string> answered;  // Submission-Id: source
    std::mutex answeredMutex;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause(300, 800);
    for (int kill = 0; kill < kKills; ++kill) {
        ASSERT_TRUE(server.Start()) << server.Log();
        std::atomic<bool> killed{false};
        std::vector<std::thread> teams;
        for (int t = 0; t < kTeams; ++t) {
            teams.emplace_back([&, t] {
                RawClient client(server.Port());
                client.Send("LOGIN team" + std::to_string(t) + " ARENIKA/1.0\nPassword: word" +
                            std::to_string(t) + "\n\n");
                if (!client.WaitFor(" 209 ")) return;
                // Bursts of a few solutions at once; their answers come in their order,
                // among verdicts. Each reply ends with an empty line.
                const std::regex queued(" 101 Queued\n(?:[^\n]+\n)*?Submission-Id: ([0-9]+)\n");
                std::size_t scanned = 0;
                for (int n = 0; !killed && !client.Closed();) {
                    std::vector<std::string> burst;
                    std::string requests;
                    for (int i = 0; i < kBurst; ++i, ++n) {
                        burst.push_back("kill " + std::to_string(kill) + " team " +
                                        std::to_string(t) + " solution " + std::to_string(n));
                        requests += TaskRequest("1", "gcc", burst.back());
                    }
                    client.Send(requests);
                    for (const std::string& source : burst) {
                        for (std::smatch id;;) {
                            if (!client.WaitFor("\n\n", 5s, scanned)) return;
                            const std::size_t end = client.Received().find("\n\n", scanned) + 2;
                            const std::string reply =
                                client.Received().substr(scanned, end - scanned);
                            scanned = end;
                            if (!std::regex_search(reply, id, queued)) continue;
                            std::lock_guard<std::mutex> lock(answeredMutex);
                            answered[id[1].str()] = source;
                            break;
                        }
                    }
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        server.Kill();
        killed = true;
        for (auto& team : teams) team.join();
    }
    ASSERT_GT(answered.size(), static_cast<std::size_t>(kTeams * kKills))
        << "the teams sent between the kills";

    ContestDatabase database(dir.File("contest.db"));
    std::string error;
    ASSERT_TRUE(database.Open(ContestDatabase::Mode::Read, error)) << error;
    std::map<std::string, std::string> stored;
    ASSERT_TRUE(database.ForEachSource(
        [&](const ContestDatabase::Submission& s, const std::string& source) {
            stored[std::to_string(s.id)] = source;
            return true;
        },
        error))
        << error;
    for (const auto& [id, source] : answered) {
        const auto found = stored.find(id);
        if (found == stored.end()) {
            ADD_FAILURE() << "solution " << id << " was answered 101 and is not stored";
        } else {
            EXPECT_EQ(found->second, source) << "solution " << id;
        }
    }
}

}  // namespace
}  // namespace kelvara::server
