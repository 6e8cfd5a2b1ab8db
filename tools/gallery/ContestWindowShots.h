#pragma once

#include <QString>

namespace kelvara::gallery {

// The window in a contest against the demo server in this process: a C++ source coloured
// with its line numbers, the Submissions panel with the history of earlier solutions and
// one waiting, the status panes, and then the verdict's notification as the notification
// service on the session bus received it. `work` holds the contest's database. 0, or 1
// when a picture cannot be made.
int GrabContestWindow(const QString& folder, const QString& work);

}  // namespace kelvara::gallery
