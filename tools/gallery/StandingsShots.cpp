/*
 * Renders the sample contest's standings in two forms: a picture of the viewer window and the
 * server's HTML page. Both start from SampleBoard, and both return 0 on success and 1 on failure,
 * fit for use as an exit code.
 */
#include "tools/gallery/StandingsShots.h"

#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <fstream>

#include "tools/gallery/Photographs.h"
#include "tools/gallery/SampleContest.h"
#include "tools/server/ScoreboardJson.h"
#include "tools/server/ScoreboardPage.h"
#include "ui/ScoreboardData.h"
#include "ui/StandingsWindow.h"

namespace kelvara::gallery {

int GrabStandingsViewer(const QString& folder) {
    ScoreboardData data;
    QString error;
    if (!ParseScoreboard(QByteArray::fromStdString(server::ScoreboardJson(SampleBoard())), data,
                         error)) {
        std::fprintf(stderr, "kelvara-gallery: %s\n", qPrintable(error));
        return 1;
    }
    StandingsWindow window;
    window.ShowBoard(data);
    window.ShowUpdated();
    window.resize(560, 260);
    window.show();
    // Lets the window handle its pending show, layout and paint events before its picture is
    // taken.
    QApplication::processEvents();
    return Save(Framed(&window), folder, "standings-viewer") ? 0 : 1;
}

int WriteStandingsPage(const QString& path) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << server::ScoreboardPage(SampleBoard(), SampleContest());
    // A failed open makes the write above do nothing, and flushing brings out late write errors,
    // so this one test covers both.
    if (!out.flush()) {
        std::fprintf(stderr, "kelvara-gallery: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}

}  // namespace kelvara::gallery
