/*
 * Synthesizes mouse and key events for real widgets and answers modal dialogs that block their
 * caller. The answer is armed before the dialog opens: a polling timer on the application runs
 * inside the dialog's own event loop and calls the action from there. Waits that fail leave a mark
 * in one shared flag, which ModalWasMissed reads and clears.
 */
#include "GuiDriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <utility>

#include "app/Kelvara.h"
#include "app/MainFrm.h"
#include "platform/Dialog.h"
#include "res/ResourceIds.h"
#include "support/TempDir.h"

namespace kelvara::test {
namespace {

constexpr int kPollMilliseconds = 5;
constexpr int kGiveUpMilliseconds = 5000;
bool missed = false;

}  // namespace

std::unique_ptr<CKelvaraApp> StartProgram(const TempDir& folder, std::uint16_t port) {
    folder.Write("ini.txt", "127.0.0.1\n" + std::to_string(port) + "\n");
    ClientTimings timings;
    timings.pause = std::chrono::milliseconds(5);
    auto app = std::make_unique<CKelvaraApp>(timings);
    if (!app->InitInstance({})) return nullptr;
    // Keys reach the window's shortcuts only while it is the active window.
    app->m_pMainWnd->activateWindow();
    // On a timeout the started program is destroyed with the local pointer, so the caller gets
    // either an active window or null.
    if (!QTest::qWaitForWindowActive(app->m_pMainWnd.get())) return nullptr;
    return app;
}

void ClickControl(QWidget* control) {
    QWidget* window = control->window();
    // The event is sent to the top-level window, so the point must be in that window's
    // coordinates, not the control's.
    const QPoint middle = control->mapTo(window, control->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, middle);
}

void TypeText(QWidget* window, const QString& text) {
    QWidget* focus = window->focusWidget() != nullptr ? window->focusWidget() : window;
    // One key per character, as a keyboard layout would send it; beyond ASCII the key
    // carries only its text.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            QTest::keyClick(focus, c.toLatin1());
            continue;
        }
        // A character beyond U+FFFF takes two QChars, so U+1F600 goes out as one key with a text
        // of length 2; a high surrogate at the very end goes alone.
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, focus, Qt::Key_unknown, text.mid(i, length),
                            Qt::NoModifier);
        i += length - 1;
    }
}

void PressKey(QWidget* window, int key) {
    QWidget* focus = window->focusWidget() != nullptr ? window->focusWidget() : window;
    QTest::keyClick(focus, static_cast<Qt::Key>(key));
}

void WhenModalShown(const std::function<void(QWidget*)>& action) {
    // A dialog already open at this moment does not count as the awaited one.
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto* timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(kPollMilliseconds);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, before, clock, action] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool appeared = modal != nullptr && modal != before && modal->isVisible();
        if (!appeared && clock->elapsed() <= kGiveUpMilliseconds) return;
        // Stopped before the action runs, because the action may spin an event loop of its own,
        // where another tick would run it again.
        timer->stop();
        timer->deleteLater();
        if (!appeared) {
            missed = true;
            return;
        }
        action(modal);
        // A window that the action failed to end would hold the test for ever.
        QPointer<QWidget> left = modal;
        if (left->isVisible()) {
            QTimer::singleShot(kGiveUpMilliseconds, left, [left] {
                if (!left->isVisible()) return;
                missed = true;
                left->close();
            });
        }
    });
    timer->start();
}

bool ModalWasMissed() {
    // Covers only waits that have already given up; one still pending can set the flag later.
    const bool was = missed;
    missed = false;
    return was;
}

void AnswerConnectDialog(const QString& codeWord) {
    WhenModalShown([codeWord](QWidget* dlg) {
        TypeText(dlg, codeWord);
        PressKey(dlg, Qt::Key_Return);
    });
}

void AnswerSendDialog(int taskRow, int compilerRow) {
    WhenModalShown([=](QWidget* shown) {
        auto* send = static_cast<Dialog*>(shown);
        for (auto [button, row] : {std::pair{kControlChooseTask, taskRow},
                                   std::pair{kControlChooseCompiler, compilerRow}}) {
            // Armed before the click that opens the chooser. The Send dialog is the active modal
            // window now, so the wait passes over it.
            WhenModalShown([row = row](QWidget* chooser) {
                // It opens on the choice already made: from the top.
                PressKey(chooser, Qt::Key_Home);
                // Rows count from zero: row 2 is Home, Down, Down, Return.
                for (int i = 0; i < row; ++i) PressKey(chooser, Qt::Key_Down);
                PressKey(chooser, Qt::Key_Return);
            });
            ClickControl(send->Control(button));
        }
        ClickControl(send->Control(kIdOk));
    });
}

}  // namespace kelvara::test
