// The standings viewer against the demo server itself, in this process: the rows it
// shows, a refresh after a new verdict, and a server that is down.

#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "protocol/Trace.h"
#include "support/RawClient.h"
#include "support/TempDir.h"
#include "tools/server/ContestServer.h"
#include "ui/StandingsPoller.h"
#include "ui/StandingsWindow.h"

using namespace kelvara;
using namespace std::chrono_literals;

namespace {

// Upper limit in milliseconds for one wait. qWaitFor returns as soon as its condition holds, so
// only a failing wait takes this long.
constexpr int kWaitMs = 10000;
// Short enough for many polls within kWaitMs: even the longest of the three, 2000 ms, fits into it
// five times.
const StandingsPoller::Timings kFast{200ms, 200ms, 2000ms};

// Port 0 lets the system pick a free port, to be read back with Port() once the server has
// started. The checks below depend on this set-up: two teams make two rows, and two tasks bring
// the four fixed columns to six.
server::ContestConfig Contest(const std::string& database, std::uint16_t port = 0) {
    server::ContestConfig config;
    config.port = port;
    config.startInSeconds = 0;
    config.judgeDelayMilliseconds = 50;
    config.database = database;
    config.teams = {{"alpha", server::HashCodeWord("alpha-2026")},
                    {"beta", server::HashCodeWord("beta-2026")}};
    config.tasks = {{"1", "Sum", 0, ""}, {"2", "Product", 6, "3"}};
    config.compilers = {{"gcc", "GNU C++"}};
    return config;
}

// A cell without an item reads as empty text, so a wait can poll it before the table is filled: no
// row yet gives "", which differs from "beta", and the wait goes on.
QString CellText(const StandingsWindow& window, int row, int column) {
    const QTableWidgetItem* item = window.Table().item(row, column);
    return item != nullptr ? item->text() : QString();
}

}  // namespace

class StandingsViewerTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { SetTraceOutput(nullptr); }

    // The directory and the log are declared before the server that uses them, so they are
    // destroyed after it.
    void showsTheBoardOfTheServerInIniTxtAndFollowsItsVerdicts() {
        test::TempDir dir;
        std::ostringstream log;
        server::ContestServer contest(Contest(dir.File("contest.db")), log);
        std::string error;
        QVERIFY2(contest.Start(error), error.c_str());
        // Written only after Start, because the port is not known earlier: the host on the first
        // line, the port on the second.
        dir.Write("ini.txt", "127.0.0.1\n" + std::to_string(contest.Port()) + "\n");

        StandingsWindow window;
        StandingsPoller poller(QString::fromStdString(dir.File("ini.txt")), kFast);
        // Followed before the poller starts, so that the window is there for the first result.
        window.Follow(poller);
        window.show();
        poller.Start();
        QVERIFY(QTest::qWaitFor([&] { return window.Table().rowCount() == 2; }, kWaitMs));
        QCOMPARE(window.Table().columnCount(), 6);  // rank, team, solved, penalty, 1, 2
        QCOMPARE(window.Table().horizontalHeaderItem(4)->text(), QString("1"));
        QCOMPARE(CellText(window, 0, 1), QString("alpha"));
        QCOMPARE(CellText(window, 1, 1), QString("beta"));
        QVERIFY(window.StateText().startsWith("The contest is running"));
        QVERIFY(window.UpdatedText().startsWith("Last updated "));

        // beta solves task 1 and fails task 2: the next refresh shows it on top.
        test::RawClient team(contest.Port());
        team.Send("LOGIN team ARENIKA/1.0\nPassword: beta-2026\n\n");
        QVERIFY(team.WaitFor(" 209 "));
        team.Send(test::TaskRequest("1", "gcc", "int main(){}"));
        team.Send(test::TaskRequest("2", "gcc", "int main(){}"));
        // Task 2's verdict must exist before the table is looked at again; the window learns of it
        // only with a later poll, hence the second wait.
        QVERIFY(team.WaitFor("Task-Id: 2\nTest-Number: 3"));
        // alpha was on top until now, so this can only come true through a refresh.
        QVERIFY(QTest::qWaitFor([&] { return CellText(window, 0, 1) == "beta"; }, kWaitMs));
        QCOMPARE(CellText(window, 0, 0), QString("1"));
        QCOMPARE(CellText(window, 0, 2), QString("1"));
        QCOMPARE(CellText(window, 0, 4), QString("+\n0"));
        QCOMPARE(window.Table().item(0, 4)->background().color(), QColor("#b8e6b0"));
        // Column 5 is task 2, after four fixed columns and task 1: one failed attempt shows as -1.
        QCOMPARE(CellText(window, 0, 5), QString("-1"));
        QCOMPARE(window.Table().item(0, 5)->background().color(), QColor("#f4b6b6"));
        QCOMPARE(CellText(window, 1, 0), QString("2"));
        QVERIFY(window.ProblemText().isEmpty());
    }

    // The first row fails while asking the contest port for the address, the second while fetching
    // from the standings port. The port stays %1 because it is known only at run time.
    void aServerThatIsDownIsSaidAndTriedAgain_data() {
        QTest::addColumn<bool>("fromIniTxt");
        QTest::addColumn<QString>("expected");  // %1: the port
        QTest::newRow("ini.txt names it")
            << true
            << "Cannot learn where the standings are: cannot connect to 127.0.0.1:%1: "
               "Connection refused.";
        QTest::newRow("a URL names it")
            << false
            << "Cannot fetch the standings from http://127.0.0.1:%1/api/contests/demo/scoreboard: "
               "Connection refused.";
    }

    void aServerThatIsDownIsSaidAndTriedAgain() {
        QFETCH(bool, fromIniTxt);
        QFETCH(QString, expected);
        test::TempDir dir;
        std::ostringstream log;
        // A port that was free a moment ago: a server to be started on it later.
        auto probe = std::make_unique<server::ContestServer>(Contest(dir.File("probe.db")), log);
        std::string error;
        QVERIFY2(probe->Start(error), error.c_str());
        const std::uint16_t port = probe->Port();
        const int standingsPort = probe->StandingsPort();
        // Destroying the probe gives up both ports, so connecting to them is refused; their
        // numbers had to be read before this.
        probe.reset();
        dir.Write("ini.txt", "127.0.0.1\n" + std::to_string(port) + "\n");

        StandingsWindow window;
        const QString target = fromIniTxt ? QString::number(port) : QString::number(standingsPort);
        const auto poller =
            fromIniTxt ? std::make_unique<StandingsPoller>(
                             QString::fromStdString(dir.File("ini.txt")), kFast)
                       : std::make_unique<StandingsPoller>(
                             QUrl(QString("http://127.0.0.1:%1/api/contests/demo/scoreboard")
                                      .arg(standingsPort)),
                             kFast);
        window.Follow(*poller);
        window.show();
        poller->Start();
        const QString said = expected.arg(target) + " Trying again in 1 s.";
        QVERIFY(QTest::qWaitFor([&] { return window.ProblemText() == said; }, kWaitMs));
        QCOMPARE(window.UpdatedText(), QString("Not updated yet"));

        // The server comes up on its ports: the viewer finds it by itself.
        server::ContestConfig config = Contest(dir.File("contest.db"), port);
        // The running poller keeps the address it was given, so the URL row recovers only if the
        // standings port is the same as before.
        config.standingsPort = standingsPort;
        server::ContestServer contest(config, log);
        QVERIFY2(contest.Start(error), error.c_str());
        // Nobody restarts the poller here: its own retry must fill the table and clear the problem
        // text.
        QVERIFY(QTest::qWaitFor([&] { return window.Table().rowCount() == 2; }, kWaitMs));
        QVERIFY(window.ProblemText().isEmpty());
    }

    void aCommandLineGivesTheScoreboardsAddress_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("url");  // empty: refused
        QTest::newRow("a scoreboard URL") << "http://10.0.0.5:4001/api/contests/demo/scoreboard"
                                          << "http://10.0.0.5:4001/api/contests/demo/scoreboard";
        // Both the scheme and the final /scoreboard are added here, while the full URL above comes
        // back unchanged.
        QTest::newRow("as the server names it")
            << "10.0.0.5:4001/api/contests/demo"
            << "http://10.0.0.5:4001/api/contests/demo/scoreboard";
        QTest::newRow("no port") << "10.0.0.5/api/contests/demo"
                                 << "";
        QTest::newRow("no host") << "http:///api"
                                 << "";
        QTest::newRow("a word") << "standings"
                                << "";
        QTest::newRow("a port that is no number") << "h:x/api"
                                                  << "";
    }

    void aCommandLineGivesTheScoreboardsAddress() {
        QFETCH(QString, argument);
        QFETCH(QString, url);
        const QUrl made = StandingsPoller::UrlFromArgument(argument);
        // An invalid URL is turned into an empty string, which is how the refused rows match their
        // empty expectation.
        QCOMPARE(made.isValid() ? made.toString() : QString(), url);
    }
};

// Creates the application object that widgets need, then runs the slots. The .moc include below is
// needed because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(StandingsViewerTest)
#include "StandingsViewerTest.moc"
