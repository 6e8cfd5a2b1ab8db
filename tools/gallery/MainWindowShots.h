#pragma once

#include <QString>

namespace kelvara::gallery {

// The main window with a solution, its Actions menu open and Send highlighted; then the
// view receives a contest's answers as from its receive thread, the verdict's box is
// photographed over the window while it is open, and last the log window they filled.
// 0, or 1 when a picture cannot be made.
int GrabMainWindow(const QString& folder);

}  // namespace kelvara::gallery
