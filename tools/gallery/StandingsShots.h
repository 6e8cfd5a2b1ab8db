#pragma once

#include <QString>

namespace kelvara::gallery {

// The standings viewer showing the sample board as the demo server's JSON gives it.
int GrabStandingsViewer(const QString& folder);
// The demo server's standings page of the same board, into `path`.
int WriteStandingsPage(const QString& path);

}  // namespace kelvara::gallery
