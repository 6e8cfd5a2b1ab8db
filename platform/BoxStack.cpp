#include "platform/BoxStack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace kelvara {
namespace {

// Follows one box: its hiding takes it off the stack, and while it is quiet an
// activation that the user did not ask for goes back, and the keys that reach the box
// before it has gone back go on to where the user typed.
class BoxWatch : public QObject {
  public:
    BoxWatch(QWidget* box, bool quietly);

    QWidget* Box() const { return static_cast<QWidget*>(parent()); }
    bool IsQuiet() const { return m_quiet; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A key meant for the text that reached the box: sent on; true when it was.
    bool ForwardKey(QObject* watched, QEvent* event);

    bool m_quiet;
};

struct OpenBoxes {
    // Oldest first.
    std::vector<QPointer<BoxWatch>> boxes;
    // Where the keyboard was before the first box of the stack opened.
    QPointer<QWidget> focusBefore;
};

OpenBoxes& Open() {
    static OpenBoxes open;
    return open;
}

void Prune() {
    std::erase_if(Open().boxes, [](const QPointer<BoxWatch>& watch) { return watch.isNull(); });
}

// A window keeps the focus where it has it inside (a box: on its button).
void GiveKeyboard(QWidget* widget) {
    widget->window()->raise();
    widget->activateWindow();
    if (!widget->isWindow()) widget->setFocus(Qt::ActiveWindowFocusReason);
}

// To the newest box that may have the keyboard; false when none may.
bool ToFrontBox() {
    Prune();
    const OpenBoxes& open = Open();
    for (auto box = open.boxes.rbegin(); box != open.boxes.rend(); ++box) {
        if (!(*box)->IsQuiet()) {
            GiveKeyboard((*box)->Box());
            return true;
        }
    }
    return false;
}

// To the front box, else where the keyboard was before the boxes, else (that window has
// gone meanwhile: a wait window) to `owner`'s window. Run after Qt has done its own
// choosing of the next active window.
void Refocus(const QPointer<QWidget>& owner) {
    if (ToFrontBox()) return;
    OpenBoxes& open = Open();
    if (open.focusBefore && open.focusBefore->isVisible()) {
        GiveKeyboard(open.focusBefore);
    } else if (owner) {
        GiveKeyboard(owner->window());
    }
    if (open.boxes.empty()) open.focusBefore = nullptr;
}

BoxWatch::BoxWatch(QWidget* box, bool quietly) : QObject(box), m_quiet(quietly) {
    // Quiet, it sees the keys of the box's buttons too; the box's own events either way.
    if (quietly) {
        qApp->installEventFilter(this);
    } else {
        box->installEventFilter(this);
    }
}

bool BoxWatch::ForwardKey(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* typedIn = Open().focusBefore;
    if (widget == nullptr || widget->window() != Box() || typedIn == nullptr) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                   key->count());
    QApplication::sendEvent(typedIn, &copy);
    return true;
}

bool BoxWatch::eventFilter(QObject* watched, QEvent* event) {
    if (m_quiet && ForwardKey(watched, event)) return true;
    // Quiet, this sees every object's events: only the box's own count below.
    if (watched != Box()) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::NonClientAreaMouseButtonPress:
            if (m_quiet) {
                m_quiet = false;
                qApp->removeEventFilter(this);
                Box()->installEventFilter(this);
                Box()->activateWindow();
            }
            break;
        case QEvent::WindowActivate:
        case QEvent::Hide: {
            if (event->type() == QEvent::WindowActivate && !m_quiet) break;
            if (event->type() == QEvent::Hide) std::erase(Open().boxes, QPointer<BoxWatch>(this));
            QTimer::singleShot(
                0, qApp, [owner = QPointer<QWidget>(Box()->parentWidget())] { Refocus(owner); });
            break;
        }
        default:
            break;
    }
    return false;
}

}  // namespace

void BoxStack::Push(QWidget* box, bool quietly) {
    Prune();
    OpenBoxes& open = Open();
    if (open.boxes.empty()) {
        QWidget* focus = QApplication::focusWidget();
        open.focusBefore =
            focus != nullptr && qobject_cast<QMessageBox*>(focus->window()) == nullptr ? focus
                                                                                       : nullptr;
    }
    open.boxes.emplace_back(new BoxWatch(box, quietly));
}

void BoxStack::ReturnKeyboard(QWidget* widget) {
    if (!ToFrontBox() && widget != nullptr) GiveKeyboard(widget);
}

QWidget* BoxStack::Front() {
    Prune();
    return Open().boxes.empty() ? nullptr : Open().boxes.back()->Box();
}

bool BoxStack::AnswerFront() {
    auto* box = qobject_cast<QMessageBox*>(Front());
    if (box == nullptr) return false;
    QAbstractButton* button = box->defaultButton();
    if (button == nullptr) button = box->escapeButton();
    if (button == nullptr) return false;
    button->click();
    return true;
}

void BoxStack::RaiseAll() {
    Prune();
    for (const QPointer<BoxWatch>& watch : Open().boxes) watch->Box()->raise();
}

}  // namespace kelvara
