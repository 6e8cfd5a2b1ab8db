#pragma once

#include <QString>
#include <QToolBar>
#include <cstdint>
#include <vector>

#include "client/SubmissionHistory.h"

class QLabel;

namespace kelvara {

// The offer to send again a solution whose send was cut, as a bar under the editor:
// "Solution for task 3 was not sent." with Send again and Dismiss. It opens no box and
// never sends by itself; hidden while there is nothing to offer. User-interface thread.
class ResendBar : public QToolBar {
    Q_OBJECT

  public:
    explicit ResendBar(QWidget* parent);

    // Offers the first of `notSent` (oldest first), or hides when there is none.
    void Offer(const std::vector<SubmissionRecord>& notSent);
    // The history's id of the solution offered; 0 while hidden.
    std::int64_t Offered() const { return m_offered; }
    QString Text() const;

    // "Solution for task 3 was not sent.", the task's id decoded from the server's words.
    static QString OfferText(const SubmissionRecord& record);

  signals:
    void SendAgain(std::int64_t id);
    void Dismissed(std::int64_t id);

  private:
    QLabel* m_text;
    std::int64_t m_offered = 0;
};

}  // namespace kelvara
