#include "platform/TypingWatch.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>

namespace kelvara {
namespace {

using Clock = std::chrono::steady_clock;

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
        if (widget == nullptr || qobject_cast<QMessageBox*>(widget->window()) != nullptr) {
            return false;
        }
        // A modifier alone types nothing.
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Shift:
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_Meta:
            case Qt::Key_AltGr:
                return false;
            default:
                break;
        }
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
