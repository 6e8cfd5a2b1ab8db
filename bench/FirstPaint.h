#pragma once

// Shared by the window probes: the moment a window has painted for the first time, and
// the resident memory of the process.

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <fstream>
#include <functional>
#include <string>

namespace kelvara::bench {

// Runs `then` once from the event loop, right after `widget` has painted for the first
// time.
inline void AfterFirstPaint(QWidget* widget, std::function<void()> then) {
    class Watcher : public QObject {
      public:
        Watcher(QWidget* w, std::function<void()> f) : QObject(w), then(std::move(f)) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint && then) {
                QTimer::singleShot(0, parent(), std::move(then));
                then = nullptr;
            }
            return QObject::eventFilter(watched, event);
        }

      private:
        std::function<void()> then;
    };
    widget->installEventFilter(new Watcher(widget, std::move(then)));
}

// VmRSS of this process in kilobytes; -1 when unknown.
inline long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kilobytes = -1;
            status >> kilobytes;
            return kilobytes;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

}  // namespace kelvara::bench
