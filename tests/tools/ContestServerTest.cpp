#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/ContestClient.h"
#include "net/ClientSocket.h"
#include "protocol/Trace.h"
#include "res/Cp1251.h"
#include "support/TempDir.h"
#include "tools/server/ContestServer.h"

namespace kelvara::server {
namespace {

using namespace std::chrono_literals;

const std::string kLogin = "LOGIN team ARENIKA/1.0\nPassword: alpha-2026\n\n";

// A contestant speaking raw bytes to the server over loopback TCP.
class RawClient {
  public:
    explicit RawClient(std::uint16_t port) {
        connected = socket.Connect("127.0.0.1", port);
        // Byte-by-byte requests go out as single bytes, not held back by Nagle.
        int on = 1;
        ::setsockopt(socket.Handle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    bool Connected() const { return connected; }
    void Send(const std::string& bytes, bool byteByByte = false) {
        if (!byteByByte) {
            socket.SendAll(bytes.data(), static_cast<int>(bytes.size()));
            return;
        }
        for (char c : bytes) socket.SendAll(&c, 1);
    }
    // Reads until everything received so far contains `text`; true when it does.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (received.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{socket.Handle(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const int n = socket.Receive(buffer, sizeof buffer);
            if (n <= 0) return received.find(text) != std::string::npos;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    const std::string& Received() const { return received; }

  private:
    ClientSocket socket;
    bool connected = false;
    std::string received;
};

ContestConfig TestContest(const std::string& submissions, int startIn = 0, int length = 3600) {
    ContestConfig config;
    config.listen = "127.0.0.1";
    config.port = 0;
    config.startInSeconds = startIn;
    config.lengthSeconds = length;
    config.judgeDelayMilliseconds = 50;
    config.submissions = submissions;
    config.teams = {{"alpha", HashCodeWord("alpha-2026")}, {"beta", HashCodeWord("beta-2026")}};
    config.tasks = {{"1", "Сумма", 0, ""}, {"2", "Произведение", 6, "3"}};
    config.compilers = {{"gcc", "GNU C++"}};
    config.markers = {{"CRASH", 4, "2"}};
    return config;
}

std::string Task(const std::string& task, const std::string& compiler, const std::string& source) {
    const std::string body = EncodeSourceBody(source);
    return "TASK ARENIKA/1.0\nCompiler: " + compiler +
           "\nContent-Length: " + std::to_string(body.size()) + "\nTask: " + task +
           "\nTask-Id: " + task + "\n\n" + body;
}

struct ServerTest : ::testing::Test {
    void SetUp() override { SetTraceOutput(nullptr); }
    void TearDown() override { SetTraceOutput(&std::cout); }
    void StartServer(int startIn = 0, int length = 3600) {
        server.reset();
        server = std::make_unique<ContestServer>(
            TestContest(dir.File("solutions"), startIn, length), log);
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
    }
    test::TempDir dir;
    std::ostringstream log;
    std::unique_ptr<ContestServer> server;
};

struct RawCase {
    const char* name;
    bool login;
    std::string request;
    std::vector<std::string> expected;  // parts of the answer, in no particular order
};

const std::vector<RawCase> kRawCases = {
    {"login", false, kLogin, {"ARENIKA/1.0 200 OK\n\n", "ARENIKA/1.0 209 Started\n\n"}},
    {"wrong code word", false, "LOGIN team ARENIKA/1.0\nPassword: nope\n\n", {" 405 "}},
    {"request before login", false, "GET-TASKS ARENIKA/1.0\n\n", {"ARENIKA/1.0 400 Denied\n\n"}},
    {"task list",
     true,
     "GET-TASKS ARENIKA/1.0\n\n",
     {" 211 Tasks\nContent-Length: 23\n\n1\t" + Utf8ToCp1251("Сумма") + "\n2\t"}},
    {"compiler list",
     true,
     "GET-COMPILERS ARENIKA/1.0\n\n",
     {" 212 Compilers\nContent-Length: 12\n\ngcc\tGNU C++\n"}},
    {"unknown command", true, "BOGUS ARENIKA/1.0\n\n", {" 404 Error\nMessage: "}},
    {"malformed first line", true, "hello there\n", {" 404 Error\nMessage: "}},
    {"newer version", true, "GET-TASKS ARENIKA/2.0\n\n", {" 502 "}},
    {"task without Content-Length", true, "TASK ARENIKA/1.0\nTask-Id: 1\n\n", {" 403 "}},
    {"task body that is not Base64",
     true,
     std::string("TASK ARENIKA/1.0\nCompiler: gcc\nContent-Length: 5\nTask-Id: 1\n\n!!!!\0", 66),
     {" 404 "}},
    {"task body without its NUL",
     true,
     "TASK ARENIKA/1.0\nCompiler: gcc\nContent-Length: 4\nTask-Id: 1\n\nYWJj",
     {" 404 "}},
    {"unknown task", true, Task("9", "gcc", "x"), {" 404 ", Utf8ToCp1251("Неизвестная задача: 9")}},
    {"unknown compiler", true, Task("1", "cc", "x"), {" 404 "}},
    {"accepted solution",
     true,
     Task("1", "gcc", "int main(){}"),
     {" 101 Queued\nTask-Id: 1\n\n",
      " 202 Checked\nMessage: OK\nResult: 0\nTask-Id: 1\nTest-Number: \n\n"}},
    {"fixed verdict",
     true,
     Task("2", "gcc", "x"),
     {"Message: Wrong answer\nResult: 6\nTask-Id: 2\nTest-Number: 3\n"}},
    {"marker verdict",
     true,
     Task("1", "gcc", "CRASH here"),
     {"Result: 4\nTask-Id: 1\nTest-Number: 2\n"}},
    {"rating", true, "RATING all ARENIKA/1.0\n\n", {" 213 Rating\nContent-Length: "}},
    {"rating part",
     true,
     "RATING-PART ARENIKA/1.0\nFrom: 10:00\n\n",
     {" 208 Rating part\nFrom: 10:00\n\n"}},
    {"logout", true, "LOGOUT ARENIKA/1.0\n\n", {" 201 Bye\n\n"}},
};

TEST_F(ServerTest, RequestsWholeAndSplitAtEveryByte) {
    for (const auto& c : kRawCases) {
        for (bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? " (byte by byte)" : " (whole)"));
            StartServer();  // a fresh contest: nothing solved yet
            RawClient client(server->Port());
            ASSERT_TRUE(client.Connected());
            if (c.login) {
                client.Send(kLogin);
                ASSERT_TRUE(client.WaitFor(" 209 Started\n\n"));
            }
            client.Send(c.request, byteByByte);
            for (const std::string& part : c.expected) {
                EXPECT_TRUE(client.WaitFor(part))
                    << "missing: " << part << "\ngot: " << client.Received();
            }
        }
    }
    server->Stop();  // its connection threads write the log until then
    const std::string logText = log.str();
    EXPECT_EQ(logText.find("alpha-2026"), std::string::npos) << "code words are never logged";
}

TEST_F(ServerTest, StoresSolutionsAndRefusesASolvedTask) {
    StartServer();
    RawClient client(server->Port());
    client.Send(kLogin);
    ASSERT_TRUE(client.WaitFor(" 209 "));
    const std::string source = std::string("bytes \0\xFF kept\r\n", 16);
    client.Send(Task("1", "gcc", source));
    ASSERT_TRUE(client.WaitFor(" 202 Checked"));
    client.Send(Task("1", "gcc", "again"));
    ASSERT_TRUE(client.WaitFor(" 210 Solved before\nTask-Id: 1\n\n"));

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("solutions"))) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "000001-alpha-task1-gcc.src");
    std::ifstream in(files[0], std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), source);
}

TEST_F(ServerTest, BeforeTheStartAndAtTheEnd) {
    StartServer(3600);
    RawClient early(server->Port());
    early.Send(kLogin);
    ASSERT_TRUE(early.WaitFor(" 200 OK\n\nARENIKA/1.0 100 Wait\n\n"));
    early.Send("GET-TASKS ARENIKA/1.0\n\n");
    ASSERT_TRUE(early.WaitFor(" 409 "));
    server.reset();

    StartServer(0, 1);
    RawClient team(server->Port());
    team.Send(kLogin);
    ASSERT_TRUE(team.WaitFor(" 209 "));
    EXPECT_TRUE(team.WaitFor("ARENIKA/1.0 214 Finished\n\n"));
    team.Send(Task("1", "gcc", "late"));
    EXPECT_TRUE(team.WaitFor(" 404 "));
}

TEST_F(ServerTest, AFloodOfHalfRequestsHoldsUpNobody) {
    StartServer();
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 300; ++i) {
        silent.push_back(std::make_unique<RawClient>(server->Port()));
        ASSERT_TRUE(silent.back()->Connected());
        silent.back()->Send("LOGIN team ARENIKA/1.0\nPassw");
    }
    RawClient team(server->Port());
    team.Send(kLogin);
    EXPECT_TRUE(team.WaitFor(" 200 OK\n\n"));
    team.Send("GET-COMPILERS ARENIKA/1.0\n\n");
    EXPECT_TRUE(team.WaitFor(" 212 "));
    // The half requests complete later, each on its own.
    silent.front()->Send("ord: beta-2026\n\n");
    EXPECT_TRUE(silent.front()->WaitFor(" 200 OK\n\n")) << silent.front()->Received();
}

}  // namespace
}  // namespace kelvara::server
