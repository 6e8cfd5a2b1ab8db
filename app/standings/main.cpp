// kelvara-standings: the standings viewer. With no argument it reads ../ini.txt, as the
// contestants' window starts it from its sb folder, and asks that server where the
// standings are; with a URL it shows that scoreboard.

#include <QApplication>
#include <QDir>
#include <QUrl>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/DisplayCheck.h"
#include "platform/ProgramOptions.h"
#include "platform/SingleInstance.h"
#include "protocol/Trace.h"
#include "ui/StandingsPoller.h"
#include "ui/StandingsWindow.h"

namespace {

constexpr const char* kUsage =
    "usage: kelvara-standings [URL]\n"
    "       kelvara-standings --help | --version\n"
    "\n"
    "Shows a contest's standings and refreshes them every 10 seconds. Without a URL it\n"
    "reads the contest server's address from ../ini.txt (as the contestants' window\n"
    "starts it from its sb folder) and asks that server where its standings are.\n"
    "\n"
    "  URL            a scoreboard, such as http://127.0.0.1:4001/api/contests/demo/scoreboard;\n"
    "                 HOST:PORT/api/contests/ID, as the server names it, will do too\n"
    "  -h, --help     print this help\n"
    "  --version      print the version\n";

constexpr const char* kSettingsPath = "../ini.txt";

}  // namespace

int main(int argc, char** argv) {
    const kelvara::ProgramOptions options(argc, argv);
    if (options.AnswerInformation(kUsage, "kelvara-standings")) return 0;
    const QStringList positional = options.Positional();
    if (!options.OnlyKnownOptions() || positional.size() > 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString argument = positional.isEmpty() ? QString() : positional[0];
    QUrl url;
    if (!argument.isEmpty()) {
        url = kelvara::StandingsPoller::UrlFromArgument(argument);
        if (!url.isValid()) {
            std::fprintf(stderr,
                         "kelvara-standings: %s is not an http:// address of a scoreboard\n",
                         argument.toLocal8Bit().constData());
            return 2;
        }
    }
    std::string why;
    if (!kelvara::DisplayAvailable(why)) {
        std::fprintf(stderr, "kelvara-standings: %s\n", why.c_str());
        return 1;
    }
    // The protocol's parse trace is for the contestants' window; the viewer has no use for it.
    kelvara::SetTraceOutput(nullptr);
    QApplication application(argc, argv);
    // One viewer per contest: Rating pressed again brings the open one to the front.
    const kelvara::SingleInstance instance(
        QStringLiteral("kelvara-standings\n%1\n%2").arg(QDir::currentPath(), argument));
    if (instance.OtherWasAsked()) return 0;
    kelvara::StandingsWindow window;
    QObject::connect(&instance, &kelvara::SingleInstance::FrontAsked, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
        QApplication::alert(&window);
    });
    const kelvara::StandingsPoller::Timings timings;
    const auto poller = url.isValid() ? std::make_unique<kelvara::StandingsPoller>(url, timings)
                                      : std::make_unique<kelvara::StandingsPoller>(
                                            QString::fromUtf8(kSettingsPath), timings);
    window.Follow(*poller);
    window.show();
    poller->Start();
    return QApplication::exec();
}
