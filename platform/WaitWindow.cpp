#include "platform/WaitWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/BoxStack.h"

namespace kelvara {
namespace {

// A bar counts in ints; byte counts are scaled to this many steps.
constexpr int kBarSteps = 1000;
// Wide enough for "Connecting to" and a long host name on one line.
constexpr int kMinimumWidth = 360;

}  // namespace

WaitWindow::WaitWindow(QWidget* owner, const QString& text)
    : QDialog(owner),
      label(new QLabel(text, this)),
      bar(new QProgressBar(this)),
      cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      delay(new QTimer(this)) {
    setWindowTitle(QStringLiteral("Kelvara"));
    setWindowModality(Qt::NonModal);
    setMinimumWidth(kMinimumWidth);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    bar->setRange(0, kBarSteps);
    bar->setTextVisible(false);
    bar->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, &WaitWindow::Cancelled);
    delay->setSingleShot(true);
    // Appearing, it leaves the focus where the user types: a key meant for the editor
    // must not press Cancel.
    cancel->setAutoDefault(false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    connect(delay, &QTimer::timeout, this, [this] {
        show();
        raise();
        BoxStack::RaiseAll();
    });
    delay->start(kShowDelay);
}

void WaitWindow::SetText(const QString& text) {
    label->setText(text);
}

QString WaitWindow::Text() const {
    return label->text();
}

void WaitWindow::SetProgress(qint64 done, qint64 total) {
    bar->show();
    bar->setValue(total > 0 ? static_cast<int>(done * kBarSteps / total) : 0);
}

void WaitWindow::ShowNow() {
    delay->stop();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    show();
    raise();
    activateWindow();
    BoxStack::RaiseAll();
}

void WaitWindow::reject() {
    emit Cancelled();
}

}  // namespace kelvara
