/*
 * Looks the face up among the installed families before building the font, because QFont silently
 * substitutes a family it cannot find.
 */
#include "platform/PointFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace kelvara {
namespace {

constexpr const char* kMetricTwin = "Liberation Mono";

}  // namespace

QFont PointFont(int points, const QString& face) {
    const QStringList families = QFontDatabase::families();
    QFont font;
    if (families.contains(face, Qt::CaseInsensitive)) {
        font = QFont(face);
    } else if (families.contains(QLatin1String(kMetricTwin), Qt::CaseInsensitive)) {
        font = QFont(QLatin1String(kMetricTwin));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    // Set after the choice, since each branch replaces the whole font, size included.
    font.setPointSize(points);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

}  // namespace kelvara
