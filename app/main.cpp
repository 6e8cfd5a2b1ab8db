// kelvara: the contestants' window. Reads ini.txt from the working directory; an optional
// argument names a source file to open.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Kelvara.h"
#include "app/MainFrm.h"
#include "platform/DisplayCheck.h"
#include "platform/ProgramOptions.h"

namespace {

constexpr const char* kUsage =
    "usage: kelvara [FILE]\n"
    "       kelvara --help | --version\n"
    "\n"
    "The contestants' window of a programming contest. The server's address comes from\n"
    "ini.txt in the working folder: its host on the first line, its port on the second.\n"
    "\n"
    "  FILE           a solution's source to open into the editor\n"
    "  -h, --help     print this help\n"
    "  --version      print the version\n";

}  // namespace

int main(int argc, char** argv) {
    // Anything but --help and --version (Qt's own options among it) is left to Qt and the
    // program.
    if (kelvara::ProgramOptions(argc, argv).AnswerInformation(kUsage, "kelvara")) return 0;
    std::string why;
    if (!kelvara::DisplayAvailable(why)) {
        std::fprintf(stderr, "kelvara: %s\n", why.c_str());
        return 1;
    }
    QApplication application(argc, argv);
    kelvara::CKelvaraApp app;
    if (!app.InitInstance(QApplication::arguments().mid(1))) return 1;
    // The log window may still be open: the program ends with its main window.
    QObject::connect(app.m_pMainWnd.get(), &kelvara::CMainFrame::Closed, &application,
                     &QApplication::quit, Qt::QueuedConnection);
    return QApplication::exec();
}
