/*
 * Offers one unsent solution at a time and reports the user's choice by signal. Offer sets the id
 * and the text together; the buttons only emit that id, so the bar stays as it is until Offer is
 * called again.
 */
#include "ui/ResendBar.h"

#include <QAction>
#include <QLabel>

#include "protocol/Cp1251.h"

namespace kelvara {

ResendBar::ResendBar(QWidget* parent)
    : QToolBar(QStringLiteral("Not sent"), parent), m_text(new QLabel(this)) {
    setObjectName(QStringLiteral("ResendBar"));
    setMovable(false);
    setFloatable(false);
    m_text->setObjectName(QStringLiteral("ResendText"));
    addWidget(m_text);
    QAction* again = addAction(QStringLiteral("Send again"), this, [this] {
        // Id 0 stands for no offer and is never emitted.
        if (m_offered != 0) emit SendAgain(m_offered);
    });
    QAction* dismiss = addAction(QStringLiteral("Dismiss"), this, [this] {
        if (m_offered != 0) emit Dismissed(m_offered);
    });
    again->setObjectName(QStringLiteral("SendAgain"));
    dismiss->setObjectName(QStringLiteral("Dismiss"));
    // Reachable with Tab and pressed with Space, as the find bar's buttons are.
    for (QAction* action : {again, dismiss})
        widgetForAction(action)->setFocusPolicy(Qt::StrongFocus);
    hide();
}

QString ResendBar::OfferText(const SubmissionRecord& record) {
    return QStringLiteral("Solution for task %1 was not sent.")
        .arg(QString::fromStdString(Cp1251ToUtf8(record.taskId)));
}

void ResendBar::Offer(const std::vector<SubmissionRecord>& notSent) {
    if (notSent.empty()) {
        m_offered = 0;
        hide();
        return;
    }
    // With three unsent solutions only the first is shown; the others wait for later calls.
    m_offered = notSent.front().id;
    m_text->setText(QLatin1Char(' ') + OfferText(notSent.front()) + QLatin1Char(' '));
    show();
}

QString ResendBar::Text() const {
    // Drops the blanks that Offer puts around the text as spacing.
    return m_text->text().trimmed();
}

}  // namespace kelvara
