#pragma once

#include <QDialog>
#include <QString>
#include <chrono>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kelvara {

// A small window for a wait that may take a while: it says what is going on and offers
// Cancel, and appears only once the wait has lasted kShowDelay, so that a quick wait
// shows nothing. It blocks no window and takes no focus when it appears: the user goes
// on working meanwhile. Cancel, Escape
// and the close box all emit Cancelled and leave the window to its owner, who ends it.
class WaitWindow : public QDialog {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kShowDelay{500};

    // `owner` (the window it stands over) may be null.
    WaitWindow(QWidget* owner, const QString& text);

    void SetText(const QString& text);
    QString Text() const;
    // Shows a bar: `done` of `total`.
    void SetProgress(qint64 done, qint64 total);
    // Appears now, without waiting for the delay, and comes to the front with the focus.
    void ShowNow();
    // The Cancel button, for tests that press it.
    QPushButton* CancelButton() const { return cancel; }

  signals:
    void Cancelled();

  protected:
    void reject() override;

  private:
    QLabel* label;
    QProgressBar* bar;
    QPushButton* cancel;
    QTimer* delay;
};

}  // namespace kelvara
