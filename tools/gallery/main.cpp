// kelvara-gallery: every dialog of the window program with sample contents, to look at
// (kelvara-gallery NAME) or to photograph (kelvara-gallery --grab FOLDER, one PNG per
// dialog), and the main window: --grab also photographs it with a solution and the
// Actions menu open, while a large solution is sent, with a verdict box over it, and its
// log window after a contest's answers, and the standings viewer with a sample board.
// --grab also photographs the window in a contest against the demo server in this
// process: the Submissions panel, a coloured source with line numbers, the status panes,
// and the verdict's desktop notification as a notification service on the session bus
// received it (run it under dbus-run-session: the gallery is that service itself), and
// the Tests panel after a run in the judge's sandbox.
// --standings-page FILE writes the demo server's standings page of the same board.
// --icons FOLDER writes the application icon as PNG files, one per size.
// scripts/screenshots makes docs/screenshots/ and res/icons/ with it.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/AppFolders.h"
#include "platform/Dialog.h"
#include "res/Pictures.h"
#include "tools/gallery/ContestWindowShots.h"
#include "tools/gallery/DialogExhibits.h"
#include "tools/gallery/MainWindowShots.h"
#include "tools/gallery/Photographs.h"
#include "tools/gallery/StandingsShots.h"
#include "tools/gallery/TestsPanelShots.h"

using namespace kelvara;
using namespace kelvara::gallery;

namespace {

int WriteIcons(const QString& folder) {
    if (!QDir().mkpath(folder)) return 1;
    for (const char* const* xpm : ApplicationIconSizes()) {
        const QPixmap icon(xpm);
        if (!Save(icon, folder, ("kelvara-" + std::to_string(icon.width())).c_str())) return 1;
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: kelvara-gallery NAME | --grab FOLDER | --standings-page FILE | "
                 "--icons FOLDER\nnames:");
    for (const Exhibit& exhibit : Exhibits()) std::fprintf(stderr, " %s", exhibit.name);
    std::fprintf(stderr, "\n");
    return 2;
}

int Grab(const QString& folder, const QString& work) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "kelvara-gallery: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    if (!GrabDialogs(folder)) return 1;
    if (GrabMainWindow(folder) != 0) return 1;
    if (GrabStandingsViewer(folder) != 0) return 1;
    if (GrabContestWindow(folder, work) != 0) return 1;
    return GrabTestsPanel(folder, work);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == "--grab") {
        // Settings and the history of a run of its own, never the user's.
        QTemporaryDir work;
        qputenv("XDG_CONFIG_HOME", (work.path() + "/config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (work.path() + "/data").toLocal8Bit());
        SetApplicationNames();
        return Grab(args[1], work.path());
    }
    if (args.size() == 2 && args[0] == "--icons") return WriteIcons(args[1]);
    if (args.size() == 2 && args[0] == "--standings-page") return WriteStandingsPage(args[1]);
    if (args.size() != 1) return Usage();
    for (const Exhibit& exhibit : Exhibits()) {
        if (args[0] != QLatin1String(exhibit.name)) continue;
        std::unique_ptr<Dialog> dlg = exhibit.make();
        if (!exhibit.modeless) {
            dlg->DoModal();
            return 0;
        }
        // Closing a modeless window only hides it; the program ends with it.
        dlg->show();
        QObject::connect(dlg.get(), &QDialog::finished, &app, &QApplication::quit);
        return QApplication::exec();
    }
    return Usage();
}
