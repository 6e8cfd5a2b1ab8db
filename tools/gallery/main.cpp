// kelvara-gallery: every dialog of the window program with sample contents, to look at
// (kelvara-gallery NAME) or to photograph (kelvara-gallery --grab FOLDER, one PNG per
// dialog). scripts/screenshots makes docs/screenshots/ with it.

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "client/ClientListener.h"
#include "platform/Dialog.h"
#include "platform/NarrowText.h"
#include "res/Cp1251.h"
#include "res/EventTexts.h"
#include "res/ResourceIds.h"
#include "ui/CompilersDlg.h"
#include "ui/ConnectDlg.h"
#include "ui/LogDlg.h"
#include "ui/SendDlg.h"
#include "ui/TasksDlg.h"

using namespace kelvara;

namespace {

const TaskList kTasks = {{"1", Utf8ToCp1251("Сумма двух чисел")},
                         {"2", Utf8ToCp1251("Произведение")},
                         {"3", Utf8ToCp1251("Лабиринт")}};
const CompilerList kCompilers = {
    {"gcc", "GNU C++ 12"}, {"fpc", "Free Pascal 3.2"}, {"py", "Python 3.11"}};

struct Exhibit {
    const char* name;
    std::function<std::unique_ptr<Dialog>()> make;
    bool modeless = false;
};

const std::vector<Exhibit> kExhibits = {
    {"about", [] { return std::make_unique<Dialog>(kDialogAbout, nullptr); }},
    {"connect",
     [] {
         auto dlg = std::make_unique<CConnectDlg>();
         dlg->ControlAs<QLineEdit>(kControlPassword)->setText(QStringLiteral("alpha-2026"));
         return dlg;
     }},
    {"send",
     [] {
         auto dlg = std::make_unique<CSendDlg>(nullptr, kTasks, kCompilers);
         dlg->ControlAs<QLineEdit>(kControlChosenTask)
             ->setText(FromNarrow(CTasksDlg::LineOf(kTasks[0])));
         dlg->ControlAs<QLineEdit>(kControlChosenCompiler)
             ->setText(FromNarrow(kCompilers[0].compilerName));
         return dlg;
     }},
    {"tasks", [] { return std::make_unique<CTasksDlg>(nullptr, kTasks); }},
    {"compilers", [] { return std::make_unique<CCompilersDlg>(nullptr, kCompilers); }},
    {"log",
     [] {
         auto dlg = std::make_unique<CLogDlg>();
         dlg->AddLine(EventText(FixedEvent::ContestStarted));
         dlg->AddLine(EventText(FixedEvent::CompilerListReceived));
         dlg->AddLine(EventText(FixedEvent::TaskListReceived));
         dlg->AddLine(EventText(FixedEvent::SolutionQueued));
         dlg->AddLine(TestResultLogLine(TestResultText("2", 6, "4")));
         return dlg;
     },
     true},
};

int Usage() {
    std::fprintf(stderr, "usage: kelvara-gallery NAME | --grab FOLDER\nnames:");
    for (const Exhibit& exhibit : kExhibits) std::fprintf(stderr, " %s", exhibit.name);
    std::fprintf(stderr, "\n");
    return 2;
}

int Grab(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "kelvara-gallery: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    for (const Exhibit& exhibit : kExhibits) {
        std::unique_ptr<Dialog> dlg = exhibit.make();
        dlg->show();
        QApplication::processEvents();
        const QString path = QDir(folder).filePath(QString::fromLatin1(exhibit.name) + ".png");
        if (!dlg->grab().save(path)) {
            std::fprintf(stderr, "kelvara-gallery: cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == "--grab") return Grab(args[1]);
    if (args.size() != 1) return Usage();
    for (const Exhibit& exhibit : kExhibits) {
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
