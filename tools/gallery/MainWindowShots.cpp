#include "tools/gallery/MainWindowShots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

#include "app/Kelvara.h"
#include "app/KelvaraDoc.h"
#include "app/MainFrm.h"
#include "app/RecoveryKeeper.h"
#include "client/ContestSession.h"
#include "client/RecoveryStore.h"
#include "platform/WaitWindow.h"
#include "res/ResourceIds.h"
#include "tools/gallery/Photographs.h"
#include "tools/gallery/SampleContest.h"
#include "ui/ConnectionController.h"
#include "ui/KelvaraView.h"
#include "ui/LogDlg.h"

namespace kelvara::gallery {
namespace {

// However the window fares, the gallery does not wait for its boxes longer than this.
constexpr qint64 kLongestWaitMs = 10000;

}  // namespace

int GrabMainWindow(const QString& folder) {
    CKelvaraApp app;
    app.m_host = "127.0.0.1";
    app.m_port = 4000;
    app.m_pMainWnd = std::make_unique<CMainFrame>(app);
    CMainFrame& frame = *app.m_pMainWnd;
    if (!frame.Create()) return 1;
    CKelvaraView& view = *frame.GetActiveView();
    frame.GetActiveDocument()->OnNewDocument();
    view.setPlainText(QString::fromLatin1(kSampleSource));
    frame.resize(640, 420);
    frame.show();
    QApplication::processEvents();

    QMenu* actions = frame.menuBar()->actions().at(2)->menu();
    const QRect item = frame.menuBar()->actionGeometry(frame.menuBar()->actions().at(2));
    actions->popup(frame.menuBar()->mapToGlobal(item.bottomLeft()));
    QApplication::processEvents();
    actions->setActiveAction(frame.FindCommand(kCommandSend));
    QApplication::processEvents();
    const QPixmap menu = WithPopup(&frame, actions);
    actions->hide();
    if (!Save(menu, folder, "window-menu")) return 1;

    // A large solution on its way, as the window shows it once the send takes a while.
    {
        WaitWindow sending(&frame, ConnectionController::SendingText(4227072, 11400192));
        sending.SetProgress(4227072, 11400192);
        sending.ShowNow();
        QApplication::processEvents();
        if (!Save(Over(&frame, &sending), folder, "window-sending")) return 1;
    }

    QPixmap shot;
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        ContestSession& session = view.Session();
        session.OnContestStarted();
        session.OnCompilerList(kCompilers);
        session.OnTaskList(kTasks);
        session.OnQueued("1", "");
        session.OnVerdict("1", "6", "", "4", "");
        done = true;
    });
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QMessageBox* box = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<QMessageBox*>(window); shown && shown->isVisible()) {
                box = shown;
            }
        }
        if (box == nullptr) return;
        if (box->windowTitle() != QStringLiteral("Kelvara")) {
            // The verdict's own caption: photograph it where it stands over the window.
            shot = Over(&frame, box);
        }
        box->accept();
    });
    answer.start(20);
    // The receive thread hands the answers over without waiting for their boxes: they
    // are answered here, one after another, until the verdict's has been photographed.
    QElapsedTimer waited;
    waited.start();
    while ((!done || shot.isNull() || view.Presenter().BoxesPending() > 0) &&
           waited.elapsed() < kLongestWaitMs) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    receiver.join();
    answer.stop();

    view.OnLogCommand();
    QApplication::processEvents();
    if (shot.isNull() || !Save(shot, folder, "window-verdict") ||
        !Save(Framed(&view.LogWindow()), folder, "window-log")) {
        return 1;
    }
    // The next start after a window died with unsaved changes: the offer to restore them.
    frame.GetActiveDocument()->OnNewDocument();
    {
        RecoveryStore died(RecoveryFolder());
        RecoveryCopy copy{"/home/team/maze.cpp", "document=utf-8 bom=0 break=lf bytes=utf-8",
                          kSampleSource, QDateTime::currentSecsSinceEpoch() - 40};
        if (!died.Claim() || !died.Write(copy)) return 1;
    }
    QPixmap offer;
    QTimer discard;
    QObject::connect(&discard, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (box == nullptr || !box->isVisible()) continue;
            offer = Over(&frame, box);
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QStringLiteral("Discard")) button->click();
            }
        }
    });
    discard.start(20);
    frame.Recovery().OfferRecovery();
    discard.stop();
    if (offer.isNull() || !Save(offer, folder, "window-recovery")) return 1;

    return 0;
}

}  // namespace kelvara::gallery
