#pragma once

#include <chrono>
#include <functional>

class QObject;

namespace kelvara {

// Runs `fn` on the thread that owns `context` (for a widget: the user-interface thread)
// and returns when it has run; on that thread itself it simply calls `fn`. False, with
// `fn` never run, when `context` is destroyed first. `context` must be alive when this
// is called. The caller blocks, so the user-interface thread must never wait for it
// except through WaitProcessingEvents.
bool RunOnUiThread(QObject* context, const std::function<void()>& fn);

// Returns once `done()` is true, asking every `interval`. Meanwhile the calling
// (user-interface) thread goes on processing events, user input excepted, so that what
// other threads hand over with RunOnUiThread still runs and neither thread waits for
// the other for ever. User input waits for the next pass of the main loop.
void WaitProcessingEvents(const std::function<bool()>& done,
                          std::chrono::milliseconds interval = std::chrono::milliseconds(10));

// Runs `fn` on a thread of its own and returns when it has run. Meanwhile the calling
// (user-interface) thread waits as WaitProcessingEvents does: windows keep painting and
// hand-overs keep running while `fn` blocks, and no user command can start meanwhile.
void RunOffUiThread(const std::function<void()>& fn);

}  // namespace kelvara
