// kelvara's start-up as its main() runs it, in a working folder with ini.txt. Prints
// "painted" once the editor of the main window has painted and ends. With --idle CODEWORD
// it then connects with that code word, answers every box (the recorder stands in for the
// user), stays two seconds idle while connected and prints its resident kilobytes.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/Kelvara.h"
#include "app/MainFrm.h"
#include "bench/FirstPaint.h"
#include "platform/DisplayCheck.h"
#include "platform/MessageBoxRecorder.h"
#include "res/ResourceIds.h"
#include "ui/ConnectDlg.h"
#include "ui/KelvaraView.h"

using namespace kelvara;

namespace {

void Finish(long value) {
    std::printf("\nrss %ld\n", value);
    std::fflush(stdout);
    QApplication::exit(value < 0 ? 1 : 0);
}

// Connects with `codeWord`, waits for the server's first answer, idles, then reports.
void ConnectAndMeasure(CKelvaraView& view, MessageBoxRecorder& boxes, const QString& codeWord) {
    auto* answer = new QTimer(&view);
    QObject::connect(answer, &QTimer::timeout, [answer, codeWord] {
        auto* dlg = dynamic_cast<CConnectDlg*>(QApplication::activeModalWidget());
        if (dlg == nullptr) return;
        answer->stop();
        dlg->ControlAs<QLineEdit>(kControlPassword)->setText(codeWord);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(dlg->focusWidget(), &enter);
    });
    answer->start(10);
    view.OnCmdMsg(kCommandConnect);
    auto* wait = new QTimer(&view);
    QObject::connect(wait, &QTimer::timeout, [wait, &view, &boxes] {
        if (!view.Controller().IsConnected() && !view.Controller().IsBusy()) return Finish(-1);
        if (boxes.Shown().empty()) return;
        wait->stop();
        QTimer::singleShot(2000, [&view] {
            Finish(view.Controller().IsConnected() ? bench::ResidentKilobytes() : -1);
        });
    });
    wait->start(10);
}

}  // namespace

int main(int argc, char** argv) {
    const bool idle = argc > 2 && std::strcmp(argv[1], "--idle") == 0;
    std::string why;
    if (!DisplayAvailable(why)) return 1;
    QApplication application(argc, argv);
    std::unique_ptr<MessageBoxRecorder> boxes;
    if (idle) boxes = std::make_unique<MessageBoxRecorder>();
    CKelvaraApp app;
    if (!app.InitInstance({})) return 1;
    CKelvaraView& view = *app.m_pMainWnd->GetActiveView();
    const QString codeWord = idle ? QString::fromLocal8Bit(argv[2]) : QString();
    bench::AfterFirstPaint(view.viewport(), [&] {
        if (!idle) {
            std::printf("painted\n");
            std::fflush(stdout);
            QApplication::exit(0);
            return;
        }
        ConnectAndMeasure(view, *boxes, codeWord);
    });
    return QApplication::exec();
}
