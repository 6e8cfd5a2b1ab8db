/*
 * Checks the user-interface layer against a live Qt event loop: message boxes, text fitting, list
 * wrapping, work handed between threads, single-instance start-up, and dialogs built from
 * templates. A recorder is installed before a test function or data row runs and removed
 * afterwards. While it exists, message boxes are noted and answered without appearing; tests that
 * need a real box drop it first. Blocking calls are driven by a callback registered beforehand,
 * while threaded cases depend on whether the main thread is spinning its event loop or merely
 * sleeping. Functions ending in _data fill the table from which the test of the same name fetches
 * its values.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GuiDriver.h"
#include "app/ReadSettings.h"
#include "platform/BackgroundJob.h"
#include "platform/Dialog.h"
#include "platform/DialogUnits.h"
#include "platform/FitText.h"
#include "platform/ListBox.h"
#include "platform/MessageBoxRecorder.h"
#include "platform/NarrowText.h"
#include "platform/SingleInstance.h"
#include "platform/UiHandOver.h"
#include "platform/UiThread.h"
#include "protocol/Cp1251.h"
#include "res/DialogTemplate.h"
#include "res/ResourceIds.h"
#include "support/TempDir.h"

using namespace kelvara;

// Lets the enum travel through QVariant, which the data tables use for their columns. It has to
// stand at global scope, ahead of the addColumn and QFETCH that use the type.
Q_DECLARE_METATYPE(MessageResult)

class PlatformTest : public QObject {
    Q_OBJECT

  private slots:
    // QTest calls this before every data row, not just once per function, so neither queued
    // answers nor recorded boxes carry over from one row to the next.
    void init() { boxes = std::make_unique<MessageBoxRecorder>(); }
    void cleanup() { boxes.reset(); }

    // One answer is queued for three boxes, so the first call uses it up and the other two show
    // what the recorder answers by itself.
    void messageBoxesAreRecordedAndAnsweredInOrder() {
        QWidget owner;
        boxes->QueueAnswer(MessageResult::Yes);
        QCOMPARE(ShowMessageBox(&owner, "Are you sure to disconnect", {}, MessageButtons::YesNo,
                                MessageIcon::Question),
                 MessageResult::Yes);
        // The queue is empty by now: an unanswered question counts as No, and the plain OK box
        // below as Ok.
        QCOMPARE(ShowMessageBox(&owner, "again?", {}, MessageButtons::YesNo, MessageIcon::Question),
                 MessageResult::No);
        // Bytes outside ASCII, here and in the text below, show that the recorder keeps strings as
        // they were passed, with no decoding and with the trailing newline intact.
        const std::string caption = "\xD0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2";  // Результат
        QCOMPARE(
            ShowMessageBox(nullptr, "t\xE5xt\n", caption, MessageButtons::Ok, MessageIcon::None),
            MessageResult::Ok);

        const std::vector<ShownMessageBox> shown = boxes->Shown();
        QCOMPARE(shown.size(), std::size_t{3});
        QCOMPARE(shown[0].owner, &owner);
        QCOMPARE(shown[0].text, std::string("Are you sure to disconnect"));
        // The call passed an empty caption; what gets recorded is the program's default title,
        // already filled in.
        QCOMPARE(shown[0].caption, std::string("Kelvara"));
        QCOMPARE(shown[0].buttons, MessageButtons::YesNo);
        QCOMPARE(shown[0].icon, MessageIcon::Question);
        QCOMPARE(shown[2].owner, nullptr);
        QCOMPARE(shown[2].text, std::string("t\xE5xt\n"));
        QCOMPARE(shown[2].caption, caption);
    }

    // Without the seam a real box is shown: its texts decoded, its keys mapped to the
    // button pressed.
    void realMessageBoxesAnswer_data() {
        QTest::addColumn<bool>("question");
        QTest::addColumn<int>("key");
        QTest::addColumn<MessageResult>("answer");
        QTest::newRow("OK by Enter") << false << int(Qt::Key_Return) << MessageResult::Ok;
        QTest::newRow("OK box closed by Escape")
            << false << int(Qt::Key_Escape) << MessageResult::Ok;
        QTest::newRow("question, Enter is Yes")
            << true << int(Qt::Key_Return) << MessageResult::Yes;
        QTest::newRow("question, Escape is No") << true << int(Qt::Key_Escape) << MessageResult::No;
    }

    // ShowMessageBox blocks until the box is answered, so the key press must be arranged before
    // the call. The callback copies what it sees into locals, and the comparisons follow once the
    // box has returned: a failing QCOMPARE inside the lambda would leave the lambda only, not the
    // test.
    void realMessageBoxesAnswer() {
        QFETCH(bool, question);
        QFETCH(int, key);
        QFETCH(MessageResult, answer);
        // With the recorder from init gone, ShowMessageBox puts up a real QMessageBox.
        boxes.reset();
        QWidget owner;
        QString caption;
        QString text;
        QWidget* parent = nullptr;
        test::WhenModalShown([&](QWidget* box) {
            caption = box->windowTitle();
            text = static_cast<QMessageBox*>(box)->text();
            parent = box->parentWidget();
            test::PressKey(box, key);
        });
        const std::string disqualified = "Вы дисквалифицированы";
        const MessageButtons buttons = question ? MessageButtons::YesNo : MessageButtons::Ok;
        QCOMPARE(ShowMessageBox(&owner, disqualified, {}, buttons, MessageIcon::None), answer);
        // Confirms that the callback did meet a modal box, so the values compared below were
        // really captured.
        QVERIFY(!test::ModalWasMissed());
        QCOMPARE(caption, QStringLiteral("Kelvara"));
        QCOMPARE(text, QString::fromUtf8("Вы дисквалифицированы"));
        QCOMPARE(parent, &owner);
    }

    // A box of a server answer, typed at: keys in its first moments do nothing, later
    // ones answer it as ever; the mouse answers it at once.
    void aBoxIgnoresKeysTypedJustAfterItOpens_data() {
        QTest::addColumn<int>("key");  // 0: a click on OK
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("answered");
        // The margin of 200 ms puts the late rows clearly past the end of the guard, even if a
        // timer fires a little late.
        const int afterGuard = static_cast<int>(kTypingGuard.count()) + 200;
        QTest::newRow("space at once") << int(Qt::Key_Space) << 0 << false;
        QTest::newRow("enter at once") << int(Qt::Key_Return) << 0 << false;
        QTest::newRow("escape at once") << int(Qt::Key_Escape) << 0 << false;
        QTest::newRow("space after the guard") << int(Qt::Key_Space) << afterGuard << true;
        QTest::newRow("escape after the guard") << int(Qt::Key_Escape) << afterGuard << true;
        QTest::newRow("click at once") << 0 << 0 << true;
    }

    void aBoxIgnoresKeysTypedJustAfterItOpens() {
        QFETCH(int, key);
        QFETCH(int, waitMs);
        QFETCH(bool, answered);
        boxes.reset();
        QWidget owner;
        owner.show();
        int answers = 0;
        // Unlike ShowMessageBox this returns at once and reports through the callback. QPointer
        // turns null if the box deletes itself on closing, so the checks below can still ask about
        // it.
        const QPointer<QWidget> box =
            OpenMessageBox(&owner, "verdict", {}, MessageButtons::Ok, MessageIcon::None,
                           kTypingGuard, [&](MessageResult) { ++answers; });
        QVERIFY(box != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);  // blocks no window
        if (waitMs > 0) QTest::qWait(waitMs);
        if (key == 0) {
            test::ClickControl(static_cast<QMessageBox*>(box.data())->button(QMessageBox::Ok));
        } else {
            test::PressKey(box, key);
        }
        // One turn of the event loop, so that a close or a deletion which the input has merely
        // queued takes effect before the count is read.
        QTest::qWait(0);
        QCOMPARE(answers, answered ? 1 : 0);
        // An answered box may be deleted already or just hidden; both count as gone.
        QCOMPARE(box.isNull() || !box->isVisible(), answered);
        // Where the key was ignored the box is still open. It is closed here while the counter
        // that its callback refers to still exists.
        if (box) box->close();
    }

    // A text too long for its place ends between words, with an ellipsis, as many words
    // as fit; only a first word that alone is too wide is cut. Widths in widths of "m".
    void fitAtWordEndsBetweenWords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ems");
        QTest::addColumn<bool>("betweenWords");
        QTest::newRow("fits") << "Wrong answer on test 4" << 40 << true;
        QTest::newRow("too long") << "Wrong answer on test 4" << 9 << true;
        QTest::newRow("Cyrillic") << QString::fromUtf8("Результат тестирования: Программа 1") << 16
                                  << true;
        QTest::newRow("one long word") << "Unrecognised" << 4 << false;
    }

    // The width is measured in the running font, so the test decides by measurement, not by row,
    // whether the text fits. For a shortened text it checks three things: the result is within the
    // width, it is a true beginning of the text, and one more word would have been too much.
    void fitAtWordEndsBetweenWords() {
        QFETCH(QString, text);
        QFETCH(int, ems);
        QFETCH(bool, betweenWords);
        const QFontMetrics metrics(QApplication::font());
        const int width = metrics.horizontalAdvance(QString(ems, 'm'));
        const QString fitted = FitAtWord(text, metrics, width);
        QVERIFY(metrics.horizontalAdvance(fitted) <= width);
        if (metrics.horizontalAdvance(text) <= width) {
            QCOMPARE(fitted, text);
            return;
        }
        const QChar ellipsis(0x2026);
        QVERIFY(fitted.endsWith(ellipsis));
        // The ellipsis is a single UTF-16 unit, so chopping one leaves just the part taken from
        // the text.
        const QString start = fitted.chopped(1);
        QVERIFY(!start.isEmpty() && text.startsWith(start));
        if (!betweenWords) return;
        // The first character left out must be a blank. If "Wrong" was kept, start.size() is 5 and
        // text.at(5) is the blank before "answer".
        QCOMPARE(text.at(start.size()), QChar(' '));
        // The next word would not have fitted.
        const qsizetype next = text.indexOf(' ', start.size() + 1);
        // Rebuilds the next longer candidate. After "Wrong" the search starts at 6 and finds the
        // blank at 12, giving "Wrong answer"; with no further blank the whole text is the
        // candidate.
        const QString longer = next < 0 ? text : text.left(next);
        QVERIFY(metrics.horizontalAdvance(longer + ellipsis) > width);
    }

    // A box is as wide as its caption needs, however short its text; the log's long
    // lines wrap between words in its list instead of being cut.
    void captionsAndLogLinesAreShownWhole() {
        boxes.reset();
        const std::string caption = "Результат тестирования: очень длинный заголовок окна";
        // The text is a single digit, so the width checked below has to come from the caption.
        const QPointer<QWidget> box = OpenMessageBox(nullptr, "1", caption, MessageButtons::Ok,
                                                     MessageIcon::None, {}, [](MessageResult) {});
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QFont bold = box->font();
        bold.setBold(true);
        // Room beside the caption for a title bar's icon and three buttons, in the bold
        // face most frames draw captions in.
        constexpr int kTitleBarButtons = 100;
        QVERIFY(box->width() >=
                QFontMetrics(bold).horizontalAdvance(QString::fromStdString(caption)) +
                    kTitleBarButtons);
        box->close();

        ListBox list(true, nullptr);
        list.WrapLongLines();
        // Narrow enough that the line added below cannot fit in one row of text.
        list.resize(200, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QString line =
            QString::fromUtf8("2026-12-17 10:00:00 Программа поставлена в очередь на проверку");
        list.AddString(line);
        // The rectangle of the row as laid out: no wider than the viewport means nothing runs off
        // to the side, and two font heights or more means the line was really wrapped.
        const QRect shown = list.visualRect(list.model()->index(0, 0));
        QVERIFY(shown.width() <= list.viewport()->width());
        QVERIFY2(shown.height() >= 2 * list.fontMetrics().height(),
                 "wrapped onto lines of its own");
        // Wrapping is a matter of display; the stored line comes back without added breaks.
        QCOMPARE(list.Line(0), line);
    }

    // A long server text without blanks wraps inside the box instead of running off it.
    void aLongWordWrapsInTheBox() {
        boxes.reset();
        // 700 letters with no blank offer no natural place to break. The Cyrillic letter at the
        // end shows that decoding still works in such a text.
        const std::string text = std::string(700, 'm') + "Я";
        const QPointer<QWidget> box = OpenMessageBox(nullptr, text, {}, MessageButtons::Ok,
                                                     MessageIcon::None, {}, [](MessageResult) {});
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // The object name QMessageBox gives to the label that holds its text.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label != nullptr);
        QString shown = label->text();
        // Zero-width spaces are allowed in the label as invisible places to break. With them taken
        // out, the text must equal what was passed.
        shown.remove(QChar(0x200B));
        QCOMPARE(shown, QString(700, 'm') + QString::fromUtf8("Я"));
        const int lineHeight = label->fontMetrics().height();
        QVERIFY2(label->height() >= 4 * lineHeight, "the text wraps over several lines");
        QVERIFY(label->geometry().right() <= box->width());
        QVERIFY(box->width() < 800);
        box->close();
    }

    // Closing a hand-over lets every waiting thread go without this thread running its
    // event loop: work still queued never runs, and a Done that comes later counts not.
    void aClosedHandOverReleasesItsWaitersAtOnce() {
        QObject context;
        UiHandOver handOver(&context);
        std::atomic<int> ran{0};
        // Starts at -1, so a Run that never returned differs from one that returned false (0) or
        // true (1). The element type is int because threads write neighbouring elements: that is
        // fine for separate ints, while vector<bool> packs its elements into shared bits.
        std::vector<int> results(3, -1);
        // Keeps a copy of the completion call beyond the work that received it, so it can still be
        // made after Close.
        std::optional<UiHandOver::Done> held;
        std::thread first([&] {
            results[0] = handOver.Run([&](UiHandOver::Done done) {
                ++ran;
                held = done;  // a box that stays open
            });
        });
        // qWaitFor spins this thread's event loop, which is where the handed-over work runs. The
        // work has therefore finished, and held is set, by the time the condition is looked at
        // again.
        QVERIFY(QTest::qWaitFor([&] { return ran.load() == 1; }, 5000));
        std::thread second([&] { results[1] = handOver.Run([&](UiHandOver::Done) { ++ran; }); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // queued, not yet run
        // The first thread is now waiting for a Done that has not come, the second for work that
        // has not started. The plain sleep above kept the event loop still; QTest::qWait would
        // have run the second piece.
        handOver.Close();
        // Both joins come before the event loop turns again. If Close needed the loop to release
        // its waiters, the test would hang here.
        first.join();
        second.join();
        QCOMPARE(results[0], 0);
        QCOMPARE(results[1], 0);
        (*held)();  // the box is answered after all: too late to count
        // Gives the second thread's queued work its chance to run; the count staying at 1 shows
        // that it was dropped.
        QCoreApplication::processEvents();
        QCOMPARE(ran.load(), 1);
        results[2] = handOver.Run([](UiHandOver::Done done) { done(); });
        QCOMPARE(results[2], 0);  // closed: refused at once

        // Closing is not final: after Open, work is accepted and completed again.
        handOver.Open();
        std::atomic<bool> done{false};
        std::thread third([&] { done = handOver.Run([](UiHandOver::Done d) { d(); }); });
        // The loop must turn here, since the third thread's Run returns only after its work has
        // been run by this thread.
        QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 5000));
        third.join();
    }

    // A job whose owner goes first waits for its work and never reports back.
    void aBackgroundJobDestroyedEarlyNeverReportsBack() {
        QObject context;
        std::atomic<bool> release{false};
        // A plain bool is enough, as the report is delivered through this thread's event loop and
        // not from the worker.
        bool reported = false;
        auto job = std::make_unique<BackgroundJob>(
            &context,
            [&] {
                while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [&] { reported = true; });
        // The work must be let go before the job is destroyed: the destructor waits for it, and an
        // unreleased loop would keep it waiting for good.
        release.store(true);
        // The work ends and posts its report, which this thread has not run yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Destroyed while its report is still queued, which is why the wait above sleeps and does
        // not process events. If the report outlived the job, processEvents would deliver it now.
        job.reset();
        QCoreApplication::processEvents();
        QVERIFY(!reported);

        // The counterpart: a job left alive does report once the loop turns, so the silence above
        // comes from the early destruction.
        job = std::make_unique<BackgroundJob>(
            &context, [] {}, [&] { reported = true; });
        QVERIFY(QTest::qWaitFor([&] { return reported; }, 5000));
        QVERIFY(job->IsDone());
    }

    // The bytes are Windows-1251, so Cyrillic, the numero sign and the euro each take one byte.
    // For text that cannot be sent, the last column holds the code point that is named to the
    // caller.
    void narrowTextBothWays_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sendable");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("offending");
        QTest::newRow("ascii") << "alpha-2026" << true << QByteArray("alpha-2026") << "";
        QTest::newRow("empty") << "" << true << QByteArray() << "";
        QTest::newRow("blanks kept") << " a b " << true << QByteArray(" a b ") << "";
        QTest::newRow("cyrillic") << QString::fromUtf8("Ёж№") << true << QByteArray("\xA8\xE6\xB9")
                                  << "";
        QTest::newRow("euro sign") << QString::fromUtf8("€") << true << QByteArray("\x88") << "";
        // Neither the umlaut nor the sharp s exists in Windows-1251; the one named is the first in
        // the text.
        QTest::newRow("umlaut") << QString::fromUtf8("grüß") << false << QByteArray() << "U+00FC";
        // In a QString the emoji is two surrogates, D83D and DE00. They must be joined to one code
        // point, 1F600, before being named.
        QTest::newRow("outside the BMP")
            << QString::fromUtf8("a😀") << false << QByteArray() << "U+1F600";
        // Half a pair is no character, so it is named as U+FFFD, the replacement character, and
        // not as D800.
        QTest::newRow("lone surrogate")
            << QString(QChar(0xD800)) << false << QByteArray() << "U+FFFD";
    }

    void narrowTextBothWays() {
        QFETCH(QString, typed);
        QFETCH(bool, sendable);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, offending);
        // A marker value: a refused conversion must leave the caller's string as it was.
        std::string narrow = "untouched";
        std::string named;
        QCOMPARE(ToNarrow(typed, narrow, &named), sendable);
        if (sendable) {
            QCOMPARE(QByteArray::fromStdString(narrow), bytes);
            // The way back must give exactly the typed text, so nothing was replaced or trimmed on
            // the way out.
            QCOMPARE(FromNarrow(narrow), typed);
        } else {
            QCOMPARE(narrow, std::string("untouched"));
            QCOMPARE(QString::fromStdString(named), offending);
        }
    }

    // A receive-like thread hands work over while the user-interface thread is itself
    // waiting for that thread: every piece runs once, in order, on the right thread.
    // One instance per key: a later one asks the first to come to the front and is told
    // to end; a socket left by an instance that died is taken over by the next.
    void aLaterInstanceAsksTheFirstToTheFront() {
        // The process id keeps test programs running at the same time from taking each other for
        // an earlier instance.
        const QString key =
            QStringLiteral("platform-test-%1").arg(QCoreApplication::applicationPid());
        // Held by pointer so that this instance can be ended halfway through the test.
        auto first = std::make_unique<SingleInstance>(key);
        QVERIFY(!first->OtherWasAsked());
        QSignalSpy front(first.get(), &SingleInstance::FrontAsked);
        // From another thread, as another program would, while this one runs its loop.
        std::atomic<bool> asked = false;
        std::thread second([&] { asked = SingleInstance(key).OtherWasAsked(); });
        // Runs this thread's event loop for up to five seconds, so the first instance can take the
        // request and emit its signal. Joining first would stop the loop while the second may
        // still need an answer.
        QVERIFY(front.wait(5000));
        second.join();
        QVERIFY(asked);
        // Read while the instance still exists; the left-over socket below has to be made under
        // this very name.
        const QString name = first->Name();
        first.reset();

        // The socket of an instance that died: bound, nobody listening.
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroed, because the path copied in below brings no terminator of its own.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        QCOMPARE(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
        // Closing a bound Unix socket does not remove its file, so the name is still occupied when
        // the next instance starts.
        QVERIFY(QFile::exists(name));
        const SingleInstance next(key);
        QVERIFY(!next.OtherWasAsked());
        // Being first is not enough: the new owner of the name must also hear later instances, so
        // the request is tried once more.
        QSignalSpy nextFront(&next, &SingleInstance::FrontAsked);
        std::thread third([&] { asked = SingleInstance(key).OtherWasAsked(); });
        QVERIFY(nextFront.wait(5000));
        third.join();
        QVERIFY(asked);
    }

    // The receiver hands over 200 pieces one after another, and each records its index. The right
    // count together with ran[i] == i shows that none was lost, doubled or out of turn.
    void handOversRunWhileTheUserInterfaceThreadWaits() {
        QObject context;
        constexpr int kPieces = 200;
        // Needs no lock: the pieces append to it on this thread, and it is read after the receiver
        // has been joined.
        std::vector<int> ran;
        // Counts pieces run on another thread and also hand-overs that were refused, so zero
        // covers both.
        std::atomic<int> wrongThread{0};
        std::atomic<bool> finished{false};
        QThread* uiThread = QThread::currentThread();
        std::thread receiver([&] {
            for (int i = 0; i < kPieces; ++i) {
                const bool done = RunOnUiThread(&context, [&, i] {
                    if (QThread::currentThread() != uiThread) ++wrongThread;
                    ran.push_back(i);
                });
                if (!done) ++wrongThread;
            }
            finished = true;
        });
        // Keeps the event loop turning while the receiver works; the join comes after the receiver
        // has set its flag, so it is short.
        QVERIFY(QTest::qWaitFor([&] { return finished.load(); }, 10000));
        receiver.join();

        QCOMPARE(wrongThread.load(), 0);
        QCOMPARE(static_cast<int>(ran.size()), kPieces);
        for (int i = 0; i < kPieces; ++i) QCOMPARE(ran[static_cast<std::size_t>(i)], i);

        bool direct = false;
        // Called from the user-interface thread itself, the work has run by the time the call
        // returns, without the loop being turned in between.
        QVERIFY(RunOnUiThread(&context, [&] { direct = true; }));
        QVERIFY(direct);
    }

    // A horizontal unit is a quarter of baseX, a vertical one an eighth of baseY, rounded to the
    // nearest pixel with halves going up. For base 6 by 13: x is 7*6/4 = 10.5, so 11; y is 49*13/8
    // = 79.6, so 80; the height is 14*13/8 = 22.75, so 23. In the last row 122*7/4 = 213.5 gives
    // 214, and 70*15/8 = 131.25 gives 131.
    void dialogUnitsRoundToPixels_data() {
        QTest::addColumn<int>("baseX");
        QTest::addColumn<int>("baseY");
        QTest::addColumn<QRect>("units");
        QTest::addColumn<QRect>("pixels");
        QTest::newRow("8-point look") << 6 << 13 << QRect(7, 49, 50, 14) << QRect(11, 80, 75, 23);
        QTest::newRow("exact") << 8 << 16 << QRect(7, 49, 50, 14) << QRect(14, 98, 100, 28);
        QTest::newRow("origin") << 7 << 15 << QRect(0, 0, 122, 70) << QRect(0, 0, 214, 131);
    }

    void dialogUnitsRoundToPixels() {
        QFETCH(int, baseX);
        QFETCH(int, baseY);
        QFETCH(QRect, units);
        QFETCH(QRect, pixels);
        QCOMPARE(MapDialogRect({baseX, baseY}, units.x(), units.y(), units.width(), units.height()),
                 pixels);
    }

    void baseUnitsScaleWithTheFont() {
        QFont small(QStringLiteral("Liberation Sans"), 8);
        QFont large = small;
        large.setPointSize(16);
        const DialogBaseUnits a = BaseUnitsOf(small);
        const DialogBaseUnits b = BaseUnitsOf(large);
        QVERIFY2(a.x >= 3 && a.y >= 8, "an 8-point font is a few pixels wide and high");
        // Twice the point size should give twice the base units, but both are whole pixels, so
        // some rounding is allowed: if a.x is 6, b.x may be 11 to 13.
        QVERIFY(b.x >= 2 * a.x - 1 && b.x <= 2 * a.x + 1);
        QVERIFY(b.y >= 2 * a.y - 2 && b.y <= 2 * a.y + 2);
    }

    // Every template becomes a window whose controls sit at their template places, in
    // the dialog's own font, with tab order, default button and names as listed.
    void dialogsAreBuiltFromTheirTemplates_data() {
        QTest::addColumn<int>("id");
        // The rows come from the template list itself, so a dialog added there is tested without a
        // change here.
        for (const DialogTemplate& dialog : AllDialogTemplates()) {
            QTest::newRow(dialog.caption) << dialog.id;
        }
    }

    void dialogsAreBuiltFromTheirTemplates() {
        QFETCH(int, id);
        const DialogTemplate& dialogTemplate = *FindDialogTemplate(id);
        Dialog dialog(id, nullptr);
        QCOMPARE(dialog.windowTitle(), QString::fromLatin1(dialogTemplate.caption));
        // The expected positions are worked out from the font the dialog really has, so the test
        // holds whatever face the machine provides.
        const DialogBaseUnits units = BaseUnitsOf(dialog.font());
        QCOMPARE(dialog.BaseUnits().x, units.x);
        QCOMPARE(dialog.BaseUnits().y, units.y);
        QCOMPARE(dialog.font().pointSize(), dialogTemplate.fontPoints);
        QCOMPARE(dialog.size(),
                 MapDialogRect(units, 0, 0, dialogTemplate.width, dialogTemplate.height).size());

        std::vector<QWidget*> tabStops;
        // The number of direct children must match the template, so a helper widget added straight
        // to the dialog would fail here.
        QCOMPARE(static_cast<std::size_t>(
                     dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size()),
                 dialogTemplate.controls.size());
        for (std::size_t i = 0; i < dialogTemplate.controls.size(); ++i) {
            const ControlTemplate& control = dialogTemplate.controls[i];
            // Looked up by position, because controls marked kNoControlId cannot be found by id.
            QWidget* widget = dialog.ControlAt(i);
            if (control.id != kNoControlId) QCOMPARE(dialog.Control(control.id), widget);
            QCOMPARE(widget->geometry(),
                     MapDialogRect(units, control.x, control.y, control.width, control.height));
            QVERIFY2(!widget->accessibleName().isEmpty(), control.text);
            // isHidden tells whether a child was hidden explicitly. The dialog is never shown in
            // this test, so isVisible would be false for all its controls.
            QCOMPARE(widget->isHidden(), (control.settings & kHidden) != 0);
            if (auto* button = qobject_cast<QPushButton*>(widget)) {
                // Enter presses the default button, so OK alone may be one.
                QCOMPARE(button->isDefault(), control.id == kIdOk);
            }
            if (auto* label = qobject_cast<QLabel*>(widget);
                label && control.kind == ControlKind::Icon) {
                QCOMPARE(label->pixmap().size(), QSize(32, 32));
            }
            const bool tabStop = control.kind != ControlKind::Static &&
                                 control.kind != ControlKind::GroupBox &&
                                 control.kind != ControlKind::Icon;
            QCOMPARE(widget->focusPolicy() != Qt::NoFocus, tabStop);
            // Hidden controls are left out, as Tab passes over them.
            if (tabStop && !widget->isHidden()) tabStops.push_back(widget);
        }
        for (std::size_t i = 1; i < tabStops.size(); ++i) {
            QWidget* next = tabStops[i - 1]->nextInFocusChain();
            // Qt's focus chain holds all widgets, labels and hidden ones included, so these are
            // stepped over to reach the next real stop. The chain is a ring, and the walk starts
            // from a stop that qualifies, so it ends.
            while (next->focusPolicy() == Qt::NoFocus || next->isHidden()) {
                next = next->nextInFocusChain();
            }
            QCOMPARE(next, tabStops[i]);
        }
    }

    // However a dialog ends, its caller sees OK or Cancel; the Connect dialog stands for
    // them all.
    void dialogsEndWithOkOrCancel_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter") << "enter" << kIdOk;
        QTest::newRow("OK button") << "ok" << kIdOk;
        QTest::newRow("Cancel button") << "cancel" << kIdCancel;
        QTest::newRow("Escape") << "escape" << kIdCancel;
        QTest::newRow("close box") << "close" << kIdCancel;
    }

    void dialogsEndWithOkOrCancel() {
        QFETCH(QString, how);
        QFETCH(int, result);
        Dialog dialog(kDialogConnect, nullptr);
        // Registered before DoModal, which does not return until the dialog has ended.
        test::WhenModalShown([&](QWidget* shown) {
            if (how == "enter") test::PressKey(shown, Qt::Key_Return);
            if (how == "ok") test::ClickControl(dialog.Control(kIdOk));
            if (how == "cancel") test::ClickControl(dialog.Control(kIdCancel));
            if (how == "escape") test::PressKey(shown, Qt::Key_Escape);
            if (how == "close") shown->close();
        });
        // The result is a control id: Escape and the window's close box press no button, yet give
        // the same id as Cancel.
        QCOMPARE(dialog.DoModal(), result);
        QVERIFY(!test::ModalWasMissed());
        QVERIFY(!dialog.isVisible());
    }

    void readSettingsTellsTheUserWhyItCannotStart_data() {
        QTest::addColumn<QByteArray>("content");  // "-" for no file
        QTest::addColumn<QString>("message");     // empty: read, no box
        QTest::newRow("missing") << QByteArray("-") << "Can not open ini.txt file";
        QTest::newRow("empty") << QByteArray("") << "Can not read ini.txt file";
        QTest::newRow("host only") << QByteArray("localhost\n") << "Can not read ini.txt file";
        // One more than 2147483647, the largest signed 32-bit value, so the number is well formed
        // but out of range.
        QTest::newRow("port too big") << QByteArray("h 2147483648") << "Can not read ini.txt file";
        QTest::newRow("good") << QByteArray("127.0.0.1\n4000") << "";
    }

    void readSettingsTellsTheUserWhyItCannotStart() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        test::TempDir dir;
        // For "-" nothing is written, so the path names a file that does not exist; an empty file
        // is a case of its own with another message.
        if (content != "-") dir.Write("ini.txt", content.toStdString());
        Settings settings;
        // Success is expected exactly where the row names no message. Error boxes go to the
        // recorder from init, so none waits for a user.
        QCOMPARE(ReadSettings(settings, dir.File("ini.txt")), message.isEmpty());
        const std::vector<ShownMessageBox> shown = boxes->Shown();
        if (message.isEmpty()) {
            QVERIFY(shown.empty());
            QCOMPARE(settings.m_port, 4000);
            return;
        }
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(shown[0].text), message);
        QCOMPARE(shown[0].owner, nullptr);
        QCOMPARE(shown[0].caption, std::string("Error"));
        QCOMPARE(shown[0].icon, MessageIcon::Error);
        QCOMPARE(shown[0].buttons, MessageButtons::Ok);
    }

  private:
    // Its existence is the switch: while it is set, boxes are recorded and answered for the test;
    // after reset, real ones appear.
    std::unique_ptr<MessageBoxRecorder> boxes;
};

// Supplies main with the application object that widgets need. The moc output is included below
// because a class with Q_OBJECT defined in a .cpp file has no header from which it would be built.
QTEST_MAIN(PlatformTest)
#include "PlatformTest.moc"
