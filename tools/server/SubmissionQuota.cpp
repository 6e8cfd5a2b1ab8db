/*
 * Admits or refuses each solution by two per-team figures: the arrival times within the last
 * minute and the source bytes stored in all. Load seeds both from the database, Take checks the
 * limits and books the solution under one lock, and GiveBack undoes a booking whose solution was
 * not stored. GiveBack finds the booking by its time, so it needs the same `bytes` and `now` as
 * the Take.
 */
#include "tools/server/SubmissionQuota.h"

#include <algorithm>

namespace kelvara::server {

SubmissionQuota::SubmissionQuota(int perMinute, int storedMegabytes)
    : perMinute(perMinute), maxBytes(storedMegabytes * kBytesPerMegabyte) {}

void SubmissionQuota::Load(const std::map<std::string, ContestDatabase::TeamUsage>& usage) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [name, used] : usage) {
        Team& team = teams[name];
        team.storedBytes = used.storedBytes;
        team.recent.assign(used.recentReceived.begin(), used.recentReceived.end());
        std::sort(team.recent.begin(), team.recent.end());
    }
}

bool SubmissionQuota::Take(const std::string& name, std::int64_t bytes, std::int64_t now,
                           std::string& refusal, std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex);
    Team& team = teams[name];
    // A time exactly one window old no longer counts: at `now` 100000, an entry of 40000 goes and
    // one of 40001 stays.
    while (!team.recent.empty() && team.recent.front() <= now - kWindowMilliseconds) {
        team.recent.pop_front();
    }
    if (perMinute > 0 && static_cast<int>(team.recent.size()) >= perMinute) {
        // Rounds up to whole seconds: an oldest entry of 70500 at `now` 100000 leaves 30500 ms,
        // told as 31 s.
        const std::int64_t wait = (team.recent.front() + kWindowMilliseconds - now + 999) / 1000;
        refusal = "Слишком много решений: не больше " + std::to_string(perMinute) +
                  " в минуту от команды. Отправьте снова через " + std::to_string(wait) + " с";
        reason = std::to_string(perMinute) + " solutions stored within the last minute, " +
                 "max_solutions_per_minute";
        return false;
    }
    if (maxBytes > 0 && team.storedBytes + bytes > maxBytes) {
        const std::string limit = std::to_string(maxBytes / kBytesPerMegabyte);
        refusal = "Команда уже сохранила на сервере " + limit +
                  " МБ решений, больше он не принимает. Сообщите жюри";
        reason = std::to_string(team.storedBytes) + " bytes stored and " + std::to_string(bytes) +
                 " more would pass max_stored_mb = " + limit;
        return false;
    }
    team.recent.push_back(now);
    team.storedBytes += bytes;
    return true;
}

void SubmissionQuota::GiveBack(const std::string& name, std::int64_t bytes, std::int64_t now) {
    std::lock_guard<std::mutex> lock(mutex);
    Team& team = teams[name];
    team.storedBytes = std::max<std::int64_t>(0, team.storedBytes - bytes);
    const auto at = std::find(team.recent.rbegin(), team.recent.rend(), now);
    // The newest equal time goes; next(at).base() is the forward iterator to the element that `at`
    // refers to.
    if (at != team.recent.rend()) team.recent.erase(std::next(at).base());
}

}  // namespace kelvara::server
