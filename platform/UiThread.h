#pragma once

#include <functional>

class QObject;

namespace kelvara {

// Runs `fn` later on the thread that owns `context` (for a widget: the user-interface
// thread), from its event loop; dropped unrun when `context` is destroyed first. What the
// posting thread did before is seen by `fn`, race checkers included. Any thread.
void PostToThreadOf(QObject* context, std::function<void()> fn);

// Runs `fn` on the thread that owns `context` and returns when it has run; on that
// thread itself it simply calls `fn`. False, with `fn` never run, when `context` is
// destroyed first. `context` must be alive when this is called. The caller blocks until
// that thread's event loop gets to it, so the user-interface thread must never wait for
// such a caller.
bool RunOnUiThread(QObject* context, const std::function<void()>& fn);

}  // namespace kelvara
