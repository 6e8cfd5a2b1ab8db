/*
 * Runs a repeating round that finds a scoreboard's address, downloads the board and reports the
 * outcome by signals. Step goes to LookUp while no address is known and otherwise to Fetch, whose
 * reply ends in OnReply. Success and failure both arm the one timer, through Schedule or Fail, and
 * it leads back to Step. Start enters this loop without checking for a round already under way, so
 * it is to be called once.
 */
#include "ui/StandingsPoller.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <utility>

#include "client/RatingLookup.h"
#include "client/ReplyHandlers.h"
#include "client/Settings.h"
#include "platform/BackgroundJob.h"
#include "res/StandingsTexts.h"

namespace kelvara {
namespace {

constexpr int kNotModified = 304;

}  // namespace

StandingsPoller::StandingsPoller(QUrl url, Timings timings, QObject* parent)
    : StandingsPoller(false, QString(), std::move(url), timings, parent) {}

StandingsPoller::StandingsPoller(QString settingsPath, Timings timings, QObject* parent)
    : StandingsPoller(true, std::move(settingsPath), QUrl(), timings, parent) {}

StandingsPoller::StandingsPoller(bool fromSettings, QString settingsPath, QUrl url, Timings timings,
                                 QObject* parent)
    : QObject(parent),
      timings(timings),
      fromSettings(fromSettings),
      settingsPath(std::move(settingsPath)),
      url(std::move(url)) {
    // The timer fires once and is armed again only when a round has ended, so a slow answer delays
    // the next fetch instead of overlapping it.
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &StandingsPoller::Step);
}

StandingsPoller::~StandingsPoller() {
    // Cancel has to come first: the reset below waits for the lookup to end.
    if (lookup) lookup->Cancel();
    job.reset();  // waits for the lookup, which gives up at once
    if (inFlight) inFlight->abort();
}

void StandingsPoller::Start() {
    Step();
}

QUrl StandingsPoller::ScoreboardUrl(const QString& host, const QString& port, const QString& path) {
    QString trimmed = path;
    while (trimmed.endsWith('/')) trimmed.chop(1);
    // Path "api/contests/7/" gives ".../api/contests/7/scoreboard". The three values go in by one
    // arg call, so a percent sign in the path is not taken for a place marker.
    return QUrl(QStringLiteral("http://%1:%2/%3/scoreboard").arg(host, port, trimmed));
}

QUrl StandingsPoller::UrlFromArgument(const QString& argument) {
    if (argument.startsWith(QStringLiteral("http://")) ||
        argument.startsWith(QStringLiteral("https://"))) {
        const QUrl given(argument, QUrl::StrictMode);
        return given.isValid() && !given.host().isEmpty() ? given : QUrl();
    }
    std::string host, port, path;
    SplitAddress(argument.toStdString(), host, port, path);
    if (host.empty() || port.empty() || path.empty()) return QUrl();
    const QUrl made = ScoreboardUrl(QString::fromStdString(host), QString::fromStdString(port),
                                    QString::fromStdString(path));
    // port() is -1 when the URL has none.
    return made.isValid() && made.port() > 0 ? made : QUrl();
}

void StandingsPoller::Step() {
    if (url.isEmpty()) {
        LookUp();
    } else {
        Fetch();
    }
}

void StandingsPoller::Schedule(std::chrono::milliseconds after) {
    timer.start(after);
}

void StandingsPoller::Fail(const QString& reason) {
    // An address learnt from the server may be what went wrong: ask again next time, and
    // take the next board whole.
    if (fromSettings) {
        url.clear();
        etag.clear();
    }
    // Rounded up to whole seconds: 5000 ms gives 5, 1200 ms gives 2.
    emit Failed(reason, static_cast<int>((timings.retry.count() + 999) / 1000));
    Schedule(timings.retry);
}

void StandingsPoller::LookUp() {
    using namespace standings;
    emit Progress(QString::fromUtf8(kReadingSettings).arg(settingsPath));
    Settings settings;
    const SettingsResult read = ReadSettingsFile(settingsPath.toStdString(), settings);
    if (read != SettingsResult::Ok) {
        Fail(QString::fromUtf8(kCannotReadSettings)
                 .arg(settingsPath, QString::fromUtf8(SettingsErrorText(read))));
        return;
    }
    emit Progress(QString::fromUtf8(kAskingServer)
                      .arg(QString::fromStdString(settings.m_host))
                      .arg(settings.m_port));
    // The previous job is let go here, in a later round, and not inside its own completion
    // callback.
    job.reset();
    lookup = std::make_shared<RatingLookup>();
    // Both lambdas share these two objects; the work itself captures no `this` and so touches no
    // member of the poller.
    auto result = std::make_shared<std::pair<StandingsAddress, std::string>>();
    auto asked = std::make_shared<bool>(false);
    job = std::make_unique<BackgroundJob>(
        this,
        [lookup = lookup, settings, result, asked] {
            *asked = lookup->Run(settings.m_host, settings.m_port, result->first, result->second);
        },
        [this, result, asked] {
            if (!*asked) {
                Fail(QString::fromUtf8(kCannotAsk).arg(QString::fromStdString(result->second)));
                return;
            }
            url = ScoreboardUrl(QString::fromStdString(result->first.host),
                                QString::fromStdString(result->first.port),
                                QString::fromStdString(result->first.path));
            Fetch();
        });
}

void StandingsPoller::Fetch() {
    emit Progress(QString::fromUtf8(standings::kFetching).arg(url.toString()));
    QNetworkRequest request(url);
    // Without a limit, a stalled transfer might never finish, and no timer would be armed for
    // another try.
    request.setTransferTimeout(static_cast<int>(timings.transferLimit.count()));
    if (!etag.isEmpty()) request.setRawHeader("If-None-Match", etag);
    QNetworkReply* reply = network.get(request);
    inFlight = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnReply(reply); });
}

void StandingsPoller::OnReply(QNetworkReply* reply) {
    using namespace standings;
    reply->deleteLater();
    const QString where = url.toString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        Fail(QString::fromUtf8(kCannotFetch).arg(where, reply->errorString()));
        return;
    }
    // Qt reports 304 as no error, but it brings no board, so it is caught before parsing. The tag
    // is kept.
    if (status == kNotModified) {
        emit Updated();
        Schedule(timings.refresh);
        return;
    }
    ScoreboardData board;
    QString error;
    if (!ParseScoreboard(reply->readAll(), board, error)) {
        Fail(QString::fromUtf8(kCannotParse).arg(where, error));
        return;
    }
    // Stored only once the board has parsed; otherwise a bad body's tag could earn a 304 next time
    // and the board would never arrive. Without the header the tag is empty and the next fetch is
    // unconditional.
    etag = reply->rawHeader("ETag");
    emit BoardChanged(board);
    emit Updated();
    Schedule(timings.refresh);
}

}  // namespace kelvara
