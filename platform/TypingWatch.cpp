#include "platform/TypingWatch.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace kelvara {
namespace {

using Clock = std::chrono::steady_clock;

bool IsFieldItself(QWidget* w) {
    return qobject_cast<QPlainTextEdit*>(w) != nullptr || qobject_cast<QTextEdit*>(w) != nullptr ||
           qobject_cast<QLineEdit*>(w) != nullptr || qobject_cast<QAbstractSpinBox*>(w) != nullptr;
}

// A field whose text the user types, or the viewport inside one.
bool IsTextField(QWidget* widget) {
    return IsFieldItself(widget) ||
           (widget->parentWidget() != nullptr && IsFieldItself(widget->parentWidget()));
}

// A key that writes, deletes or moves in a text field; what a shortcut or a menu takes
// is none (Ctrl+S, Alt+F, F5, Escape).
bool ChangesOrMoves(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return true;
        default:
            break;
    }
    const Qt::KeyboardModifiers commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if ((key.modifiers() & commands) != 0) {
        // The editing commands that change the text.
        return (key.modifiers() & commands) == Qt::ControlModifier &&
               (key.key() == Qt::Key_Z || key.key() == Qt::Key_Y || key.key() == Qt::Key_X ||
                key.key() == Qt::Key_V);
    }
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

// Sees every key of the application before its widget does.
class KeyFilter : public QObject {
  public:
    using QObject::QObject;
    Clock::time_point lastKey{};
    bool seen = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        // Each key reaches the window and then its widgets: the widget's copy counts.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget->isWindow()) return false;
        // A dialog's keys (a code word, the Enter on OK) and a box's are no typing.
        if (qobject_cast<QDialog*>(widget->window()) != nullptr || !IsTextField(widget)) {
            return false;
        }
        if (!ChangesOrMoves(*static_cast<QKeyEvent*>(event))) return false;
        lastKey = Clock::now();
        seen = true;
        return false;
    }
};

KeyFilter* g_filter = nullptr;

void InstallKeyFilter() {
    g_filter = new KeyFilter(qApp);
    qApp->installEventFilter(g_filter);
    QObject::connect(qApp, &QObject::destroyed, [] { g_filter = nullptr; });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallKeyFilter)

bool TypingWatch::KeyedWithin(std::chrono::milliseconds span) {
    return g_filter != nullptr && g_filter->seen && Clock::now() - g_filter->lastKey < span;
}

}  // namespace kelvara
