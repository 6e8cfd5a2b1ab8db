/*
 * Shows messages, questions and long texts in Qt dialogs. Each of the four entry points settles
 * the caption first, falling back to the application title, and then asks for an active
 * MessageBoxRecorder, which takes the box's place so that no window is made. Otherwise the dialog
 * is built, pushed on BoxStack and only then shown. Three of them block in exec() until the user
 * is done; OpenMessageBox returns at once and reports the answer through a callback.
 */
#include "platform/MessageBox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string>

#include "platform/BoxStack.h"
#include "platform/MessageBoxRecorder.h"
#include "platform/TypingWatch.h"

namespace kelvara {
namespace {

// A string_view need not end in a zero byte, so the length is passed along.
QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Past this many characters without a place to break, a word gets one: a label breaks
// lines only between words, and cuts a longer word at the box's edge.
constexpr qsizetype kLongestUnbrokenRun = 40;
constexpr QChar kZeroWidthSpace(0x200B);
// What a window's title bar holds beside its caption: the icon, the buttons, margins.
constexpr int kTitleBarExtras = 120;

QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// The text with an invisible break opportunity in every long run of non-blank characters.
QString Breakable(const QString& text) {
    QString shown;
    shown.reserve(text.size() + text.size() / kLongestUnbrokenRun);
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        // The character at hand opens the new run, so the count restarts at 1, not 0: a word of
        // 100 characters gets its breaks before the 41st and the 81st.
        if (run > kLongestUnbrokenRun) {
            shown.append(kZeroWidthSpace);
            run = 1;
        }
        shown.append(c);
    }
    return shown;
}

// Builds the box for both the blocking and the non-blocking form. Enter gives the affirmative
// answer by default, while Escape gives the one that commits to least: No for YesNo, Cancel for
// YesNoCancel.
std::unique_ptr<QMessageBox> MakeBox(QWidget* owner, std::string_view text,
                                     const std::string& caption, MessageButtons buttons,
                                     MessageIcon icon) {
    QMessageBox::StandardButtons shown = QMessageBox::Ok;
    QMessageBox::StandardButton escape = QMessageBox::Ok;
    QMessageBox::StandardButton preferred = QMessageBox::Ok;
    if (buttons == MessageButtons::YesNo) {
        shown = QMessageBox::Yes | QMessageBox::No;
        escape = QMessageBox::No;
        preferred = QMessageBox::Yes;
    } else if (buttons == MessageButtons::YesNoCancel) {
        shown = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
        preferred = QMessageBox::Yes;
    }
    auto box = std::make_unique<QMessageBox>(IconOf(icon), Utf8(caption), Breakable(Utf8(text)),
                                             shown, owner);
    // Without this, Qt guesses the format, and a message that happens to contain tags would be
    // rendered as markup.
    box->setTextFormat(Qt::PlainText);
    box->setEscapeButton(escape);
    box->setDefaultButton(preferred);
    // As wide as its caption at least, which the window's frame would cut otherwise
    // ("Резуль... вания" over a short verdict): the caption in a bold face, as frames
    // draw it, and room for the frame's icon and buttons.
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const int captionWidth =
        QFontMetrics(titleFont).horizontalAdvance(Utf8(caption)) + kTitleBarExtras;
    // QMessageBox sizes itself from its layout, so a minimum width set on the box would not last.
    // An empty item of fixed width in a new last row, spanning all columns, holds it open instead:
    // a caption 200 pixels wide asks for 320.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

MessageResult ResultOf(int button) {
    switch (button) {
        case QMessageBox::Yes:
            return MessageResult::Yes;
        case QMessageBox::No:
            return MessageResult::No;
        case QMessageBox::Cancel:
            return MessageResult::Cancel;
        default:
            return MessageResult::Ok;
    }
}

// Swallows the keys that reach `window` until `span` has passed since it was made.
class TypingGuard : public QObject {
  public:
    // The filter sits on the application, so it sees a key before the focused button does. The box
    // is the parent, so the guard dies with it, and the timer, bound to the guard, cannot fire
    // afterwards. When the span ends only the filter goes; the object stays until the box is
    // destroyed.
    TypingGuard(QWidget* window, std::chrono::milliseconds span) : QObject(window), window(window) {
        qApp->installEventFilter(this);
        QTimer::singleShot(span, this, [this] { qApp->removeEventFilter(this); });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // ShortcutOverride precedes the key press and has to be held back with it. Mouse events
        // are let through, so a click answers the box even during the span.
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
            type != QEvent::ShortcutOverride) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        // The application's filter also sees events sent to objects that are no widgets, such as
        // the native window; those pass here and are caught when they reach a widget of the box.
        // Keys for other windows go on untouched.
        if (widget == nullptr || widget->window() != window) return false;
        // Taken, so that no shortcut acts on it either.
        event->accept();
        return true;
    }

  private:
    QWidget* window;
};

}  // namespace

MessageResult ShowMessageBox(QWidget* owner, std::string_view text, std::string_view caption,
                             MessageButtons buttons, MessageIcon icon) {
    const std::string shownCaption(caption.empty() ? kApplicationTitle : caption);
    if (MessageBoxRecorder* recorder = MessageBoxRecorder::Active()) {
        return recorder->Record({owner, std::string(text), shownCaption, buttons, icon});
    }
    // Owned here although it may have a parent, so the box is gone when the function returns
    // instead of staying with its owner.
    const std::unique_ptr<QMessageBox> box = MakeBox(owner, text, shownCaption, buttons, icon);
    BoxStack::Push(box.get(), false);
    return ResultOf(box->exec());
}

// With a recorder active, `answered` runs before this returns, and the result is null. A caller
// must therefore have everything the callback uses ready before the call, and must not count on
// holding the pointer by then.
QPointer<QWidget> OpenMessageBox(QWidget* owner, std::string_view text, std::string_view caption,
                                 MessageButtons buttons, MessageIcon icon,
                                 std::chrono::milliseconds typingGuard,
                                 std::function<void(MessageResult)> answered) {
    const std::string shownCaption(caption.empty() ? kApplicationTitle : caption);
    if (MessageBoxRecorder* recorder = MessageBoxRecorder::Active()) {
        answered(recorder->Record(
            {owner, std::string(text), shownCaption, buttons, icon, typingGuard, false}));
        return nullptr;
    }
    // Ownership passes from the unique_ptr to the box itself, which WA_DeleteOnClose deletes once
    // it is closed. The returned QPointer then turns null, so callers can keep it and test it.
    QMessageBox* box = MakeBox(owner, text, shownCaption, buttons, icon).release();
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Installed before the box is shown, so that even the first key to reach it is caught. A span
    // of zero means no guard.
    if (typingGuard.count() > 0) new TypingGuard(box, typingGuard);
    QObject::connect(box, &QDialog::finished, box,
                     [answered = std::move(answered)](int button) { answered(ResultOf(button)); });
    // The user is typing: the box shows, the window asks for attention, and the keys go
    // on reaching the text until the user turns to the box (a click, or AnswerFront).
    const bool quietly = TypingWatch::KeyedWithin(kTypingPause);
    // Has to be set before show(), which is when it takes effect.
    if (quietly) box->setAttribute(Qt::WA_ShowWithoutActivating);
    BoxStack::Push(box, quietly);
    box->show();
    box->raise();
    if (quietly) {
        // Without an owner, the box's own taskbar entry is the only one left to ask for attention.
        QApplication::alert(owner != nullptr ? owner->window() : box);
    } else {
        box->activateWindow();
    }
    return box;
}

// The result is an index into `choices`, whatever order the platform lays the buttons out in, or
// -1 when the button pressed is none of them. An empty list therefore gives -1.
int AskChoice(QWidget* owner, std::string_view text, std::string_view caption,
              const std::vector<std::string>& choices, MessageIcon icon) {
    const std::string shownCaption(caption.empty() ? kApplicationTitle : caption);
    if (MessageBoxRecorder* recorder = MessageBoxRecorder::Active()) {
        ShownMessageBox box{owner, std::string(text), shownCaption, MessageButtons::Ok, icon};
        box.choices = choices;
        return recorder->RecordChoice(std::move(box));
    }
    QMessageBox box(IconOf(icon), Utf8(shownCaption), Breakable(Utf8(text)), QMessageBox::NoButton,
                    owner);
    box.setTextFormat(Qt::PlainText);
    // Kept in the order of `choices`, which lets a button's position stand for its choice; the
    // element type matches what clickedButton() returns.
    std::vector<QAbstractButton*> buttons;
    for (const std::string& choice : choices) {
        buttons.push_back(box.addButton(Utf8(choice), QMessageBox::ActionRole));
    }
    // The cast holds because addButton with a text creates a QPushButton.
    if (!buttons.empty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    BoxStack::Push(&box, false);
    box.exec();
    const auto pressed = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    // Pressing the third choice gives 2.
    return pressed == buttons.end() ? -1 : static_cast<int>(pressed - buttons.begin());
}

void ShowLongText(QWidget* owner, std::string_view caption, std::string_view text) {
    const std::string shownCaption(caption.empty() ? kApplicationTitle : caption);
    if (MessageBoxRecorder* recorder = MessageBoxRecorder::Active()) {
        recorder->Record(
            {owner, std::string(text), shownCaption, MessageButtons::Ok, MessageIcon::None});
        return;
    }
    QDialog window(owner);
    window.setWindowTitle(Utf8(shownCaption));
    auto* layout = new QVBoxLayout(&window);
    auto* view = new QPlainTextEdit(Utf8(text), &window);
    view->setReadOnly(true);
    // Together with the fixed-width font, this keeps columns aligned; long lines scroll sideways.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &window);
    // The Close button has the reject role, so its click arrives as rejected().
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    layout->addWidget(buttons);
    const QFontMetrics metrics(view->font());
    window.resize(metrics.horizontalAdvance(QLatin1Char('x')) * 90, metrics.lineSpacing() * 30);
    BoxStack::Push(&window, false);
    window.exec();
}

}  // namespace kelvara
