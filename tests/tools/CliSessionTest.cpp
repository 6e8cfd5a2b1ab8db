#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "support/CoutCapture.h"
#include "support/ScriptedServer.h"
#include "tools/cli/CliSession.h"
#include "tools/cli/CliTrace.h"

namespace kelvara::cli {
namespace {

using namespace std::chrono_literals;
using test::MakeReply;
using test::MakeReplyWithBody;

ClientTimings Fast() {
    ClientTimings timings;
    timings.pause = 20ms;
    return timings;
}

// Bytes that would steer a terminal, anywhere but the line ends and our own tabs.
bool HasControlBytes(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) return true;
    }
    return false;
}

TEST(CliSession, ServerTextsCannotSteerTheTerminal) {
    test::CoutCapture quiet;  // the test server's own trace
    test::ScriptedServer server;
    Message odd = MakeReply("404", "E");
    // A CR right before the line feed ends the line (CR LF replies); one inside stays.
    odd.headers["Message"] = "\x1B]0;owned\x07 do\rne";
    server.OnRequest("LOGIN", {MakeReply("200"), MakeReply("209")});
    server.OnRequest("GET-COMPILERS", {MakeReplyWithBody("212", "gcc\tGNU\x1B[2J\n")});
    server.OnRequest("GET-TASKS",
                     {MakeReplyWithBody("211", "1\x1B[1A\tSum\x7F\n"), odd, MakeReply("214")});
    std::ostringstream out, err;
    CliSession session(Command::Watch, out, err, Fast());
    EXPECT_EQ(session.Run("127.0.0.1", server.Port(), "alpha"), kExitOk) << err.str();
    EXPECT_FALSE(HasControlBytes(out.str())) << out.str();
    EXPECT_NE(out.str().find("  gcc\tGNU\\x1B[2J\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("  1\\x1B[1A\tSum\\x7F\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\\x1B]0;owned\\x07 do\\x0Dne\n"), std::string::npos) << out.str();
}

TEST(CliSession, RepliesNoEventPresentsAreReportedAndTheTraceShowsBothWays) {
    test::CoutCapture quiet;  // the test server's own trace
    test::ScriptedServer server;
    server.OnRequest("LOGIN", {MakeReply("406", "what"), MakeReply("200"), MakeReply("209")});
    server.OnRequest("GET-TASKS", {MakeReplyWithBody("211", "1\tSum\n")});
    std::ostringstream out, err, traced;
    CliTrace trace(traced);
    CliSession session(Command::Tasks, out, err, Fast());
    EXPECT_EQ(session.Run("127.0.0.1", server.Port(), "s3cret-word", SubmitRequest(), 30s, &trace),
              kExitOk)
        << err.str();
    EXPECT_EQ(out.str(), "1\tSum\n");
    EXPECT_NE(err.str().find("kelvara-cli: unexpected reply 406 what\n"), std::string::npos)
        << err.str();

    const std::string t = traced.str();
    for (const char* line :
         {"> LOGIN team ARENIKA/1.0\n", "> Password: ********\n", "< ARENIKA/1.0 406 what\n",
          "< ARENIKA/1.0 209 OK\n", "> GET-TASKS ARENIKA/1.0\n", "< ARENIKA/1.0 211 OK\n",
          "< Content-Length: 6\n", "< 1\\x09Sum\n"}) {
        EXPECT_NE(t.find(line), std::string::npos) << "missing " << line << "in\n" << t;
    }
    EXPECT_EQ(t.find("s3cret-word"), std::string::npos) << "the code word never shows";
    EXPECT_LT(t.find("> LOGIN"), t.find("< ARENIKA/1.0 406"));
}

TEST(CliSession, GarbageAndSilenceEndInPlainWords) {
    test::CoutCapture quiet;  // the test server's own trace
    test::ScriptedServer server;
    server.OnRequest("LOGIN", {});  // never answered
    std::ostringstream out, err;
    CliSession session(Command::Compilers, out, err, Fast());
    std::thread garbage([&] {
        if (server.WaitForRequests(1, 10s)) server.PushRaw(std::string(5000, 'z') + "\n");
    });
    EXPECT_EQ(session.Run("127.0.0.1", server.Port(), "alpha", SubmitRequest(), 1s), kExitRefused);
    garbage.join();
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("kelvara-cli: unexpected reply zzzz"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("... (not a reply of this protocol)\n"), std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("kelvara-cli: no answer from the server within 1 s"),
              std::string::npos)
        << err.str();
}

}  // namespace
}  // namespace kelvara::cli
