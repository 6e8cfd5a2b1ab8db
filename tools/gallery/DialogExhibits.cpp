/*
 * Keeps a table of named dialogs, each with a function that builds it with sample contents, and
 * photographs them one after another. GrabDialogs takes the table from Exhibits, and each dialog
 * is destroyed before the next is made.
 */
#include "tools/gallery/DialogExhibits.h"

#include <QApplication>
#include <QLineEdit>

#include "client/EventTable.h"
#include "platform/Dialog.h"
#include "platform/NarrowText.h"
#include "res/ResourceIds.h"
#include "tools/gallery/Photographs.h"
#include "tools/gallery/SampleContest.h"
#include "ui/CompilersDlg.h"
#include "ui/ConnectDlg.h"
#include "ui/LogDlg.h"
#include "ui/SendDlg.h"
#include "ui/TasksDlg.h"

namespace kelvara::gallery {

// The table is built at the first call and shared afterwards. It holds functions rather than
// dialogs, because a widget can be created only once a QApplication exists.
const std::vector<Exhibit>& Exhibits() {
    static const std::vector<Exhibit> exhibits = {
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
             // The task and the compiler are written straight into their fields, so the dialog
             // looks filled in without the choice dialogs being opened.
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
             dlg->AddLine(EventText(ClientEvent::ContestStarted));
             dlg->AddLine(EventText(ClientEvent::CompilerListReceived));
             dlg->AddLine(EventText(ClientEvent::TaskListReceived));
             dlg->AddLine(EventText(ClientEvent::SolutionQueued));
             dlg->AddLine(TestResultLogLine(TestResultText("2", Verdict("6", "4"))));
             return dlg;
         },
         true},
    };
    return exhibits;
}

bool GrabDialogs(const QString& folder) {
    for (const Exhibit& exhibit : Exhibits()) {
        std::unique_ptr<Dialog> dlg = exhibit.make();
        // show() returns at once, where exec() would wait for an answer, so modal and modeless
        // exhibits are handled alike.
        dlg->show();
        // Lets pending layout and paint events run before the picture is taken.
        QApplication::processEvents();
        if (!Save(dlg->grab(), folder, exhibit.name)) return false;
    }
    return true;
}

}  // namespace kelvara::gallery
