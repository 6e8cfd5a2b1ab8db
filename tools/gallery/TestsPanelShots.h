#pragma once

#include <QString>

namespace kelvara::gallery {

// The Tests panel after Run Tests, with the real judge's sandbox: a C++ solution wrong on
// its second test, that test side by side with its answer and the first difference
// marked. `work` holds the solution and its tests. 0, or 1 when the picture cannot be
// made (no sandbox, no g++).
int GrabTestsPanel(const QString& folder, const QString& work);

}  // namespace kelvara::gallery
