#include "ui/EventPresenter.h"

#include <QTimer>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/UiThread.h"
#include "ui/LogDlg.h"

namespace kelvara {
namespace {

// Events taken in per turn of the window's event loop: a flood of answers is taken in
// as fast as it comes, with the window's own events between the slices.
constexpr std::size_t kTakeInSlice = 100;

}  // namespace

EventPresenter::EventPresenter(QWidget* owner, LogWindowOf log)
    : m_owner(owner), m_log(std::move(log)) {}

EventPresenter::~EventPresenter() {
    Retire();
}

void EventPresenter::Hold() {
    std::lock_guard lock(m_mutex);
    m_open = false;
    m_arrived.clear();
    ++m_connection;
}

void EventPresenter::Release() {
    std::lock_guard lock(m_mutex);
    if (!m_retired) m_open = true;
}

void EventPresenter::Retire() {
    Hold();
    m_retired = true;
    m_boxes.clear();
    if (m_openBox) m_openBox->close();
    m_historyHook = nullptr;
    m_endHook = nullptr;
    m_endAnsweredHook = nullptr;
    m_shownHook = nullptr;
}

void EventPresenter::DismissEndedConnections() {
    const auto mended = [this](const QueuedBox& box) {
        return box.connection < m_connection && ReconnectsAfter(box.event);
    };
    std::erase_if(m_boxes, mended);
    if (m_openBox && mended(m_current)) m_openBox->close();
}

std::size_t EventPresenter::BoxesPending() const {
    return m_boxes.size() + (m_boxShowing ? 1 : 0);
}

void EventPresenter::OnHistoryChanged() {
    // Send threads and the receive thread call this. Posted through PostToThreadOf, whose
    // ordering lock shows race checkers what Qt's event queue hands over; dropped if the
    // window has gone meanwhile.
    PostToThreadOf(m_owner, [this] {
        if (m_historyHook) m_historyHook();
    });
}

QString EventPresenter::TimePrefix(const QDateTime& moment) {
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "));
}

bool EventPresenter::OnSessionEvent(ClientEvent event, const EventDetails& details) {
    if (PresentationOf(event) == Presentation::Silent) return true;
    Arrived arrived{event, details, DescribeEvent(event, details), {}};
    arrived.logLine =
        TimePrefix(QDateTime::currentDateTime()).toStdString() + arrived.shown.logLine;
    std::lock_guard lock(m_mutex);
    if (!m_open) return false;
    m_arrived.push_back(std::move(arrived));
    if (!m_takeInPosted) {
        m_takeInPosted = true;
        PostToThreadOf(m_owner, [this] { TakeIn(); });
    }
    return true;
}

void EventPresenter::TakeIn() {
    std::vector<Arrived> slice;
    {
        std::lock_guard lock(m_mutex);
        while (!m_arrived.empty() && slice.size() < kTakeInSlice) {
            slice.push_back(std::move(m_arrived.front()));
            m_arrived.pop_front();
        }
        m_takeInPosted = !m_arrived.empty();
        if (m_takeInPosted) PostToThreadOf(m_owner, [this] { TakeIn(); });
    }
    const int connection = m_connection;
    for (const Arrived& arrived : slice) {
        // A hook may have stopped the connection: what came after that is dropped.
        if (m_connection != connection) return;
        Present(arrived);
    }
}

void EventPresenter::Present(const Arrived& arrived) {
    const ClientEvent event = arrived.event;
    if (m_shownHook) m_shownHook(event, arrived.details, arrived.shown);
    m_log().AddLine(arrived.logLine);
    const bool seenBefore = m_reconnecting && IsPhaseReply(event);
    // Only the first answer to the login repeats what was shown.
    if (IsPhaseReply(event)) m_reconnecting = false;
    const bool boxed =
        PresentationOf(event) != Presentation::LogLineOnly && !m_quiet && !seenBefore;
    if (boxed) {
        m_boxes.push_back({event, arrived.shown.text, arrived.shown.caption, m_connection});
    }
    if (EndsConnection(event)) {
        if (m_endHook) m_endHook();
        if (!boxed && m_endAnsweredHook) m_endAnsweredHook();
    }
    ShowNextBox();
}

void EventPresenter::ShowNextBox() {
    if (m_retired || m_boxShowing || m_boxes.empty()) return;
    const QueuedBox box = m_boxes.front();
    m_boxes.pop_front();
    m_boxShowing = true;
    m_current = box;
    m_openBox =
        OpenMessageBox(m_owner, box.text, box.caption, MessageButtons::Ok, MessageIcon::None,
                       kTypingGuard, [this, box](MessageResult) { OnBoxAnswered(box); });
}

void EventPresenter::OnBoxAnswered(const QueuedBox& box) {
    m_openBox = nullptr;
    m_boxShowing = false;
    if (m_retired) return;
    if (EndsConnection(box.event) && m_endAnsweredHook) m_endAnsweredHook();
    // After the closed box has handed the keyboard back, so the next one finds it where
    // the contestant left it.
    QTimer::singleShot(0, m_owner, [this] { ShowNextBox(); });
}

}  // namespace kelvara
