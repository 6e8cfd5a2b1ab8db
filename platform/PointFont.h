#pragma once

#include <QFont>
#include <QString>

namespace kelvara {

// The face with `points` size for `face`; when the machine lacks that face, a
// fixed-pitch one in its place: Liberation Mono (metric-compatible with Courier New),
// else the system's fixed font. The fallback assumes `face` is fixed-pitch, as the
// program's only font is.
QFont PointFont(int points, const QString& face);

}  // namespace kelvara
