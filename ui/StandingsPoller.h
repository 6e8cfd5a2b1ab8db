#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <memory>

#include "ui/ScoreboardData.h"

class QNetworkReply;

namespace kelvara {

class BackgroundJob;
class RatingLookup;

// Keeps a scoreboard fresh: learns where it is (from the URL given, or by asking the
// contest server that a settings file names, with "RATING"), fetches it, and fetches it
// again at each refresh, with the entity tag of the last one so that an unchanged board
// costs nothing. Whatever fails is reported and tried again after a pause, for as long
// as the poller lives. Nothing here blocks: the one request of the protocol runs on a
// thread of its own, HTTP through Qt's event loop. User-interface thread only.
class StandingsPoller : public QObject {
    Q_OBJECT

  public:
    struct Timings {
        std::chrono::milliseconds refresh{10000};  // between two fetches that worked
        std::chrono::milliseconds retry{5000};     // after a failure
        std::chrono::milliseconds transferLimit{5000};
    };

    // The board at `url`, a scoreboard's address.
    StandingsPoller(QUrl url, Timings timings, QObject* parent = nullptr);
    // The board of the server that the settings file at `settingsPath` names.
    StandingsPoller(QString settingsPath, Timings timings, QObject* parent = nullptr);
    ~StandingsPoller() override;

    // Begins; the first step is taken at once.
    void Start();
    const Timings& Intervals() const { return timings; }

    // The scoreboard's address that a command line gives: an http:// URL as it is, the
    // "213" form (HOST:PORT/api/contests/ID) made one. Invalid when it is neither.
    static QUrl UrlFromArgument(const QString& argument);
    // The scoreboard's address for a "213" body's parts: http://HOST:PORT/PATH/scoreboard.
    static QUrl ScoreboardUrl(const QString& host, const QString& port, const QString& path);

  signals:
    // What the poller is doing now, for a status line.
    void Progress(const QString& what);
    // A board that differs from the last one.
    void BoardChanged(const kelvara::ScoreboardData& board);
    // The server answered: with a new board or with "not modified".
    void Updated();
    // What went wrong, in plain words; the next try follows after `retrySeconds`.
    void Failed(const QString& reason, int retrySeconds);

  private:
    StandingsPoller(bool fromSettings, QString settingsPath, QUrl url, Timings timings,
                    QObject* parent);
    void Step();
    void LookUp();
    void Fetch();
    void OnReply(QNetworkReply* reply);
    void Fail(const QString& reason);
    void Schedule(std::chrono::milliseconds after);

    Timings timings;
    const bool fromSettings;
    QString settingsPath;
    QUrl url;  // empty until known
    QByteArray etag;
    QNetworkAccessManager network;
    QTimer timer;
    std::shared_ptr<RatingLookup> lookup;
    std::unique_ptr<BackgroundJob> job;
    QPointer<QNetworkReply> inFlight;
};

}  // namespace kelvara
