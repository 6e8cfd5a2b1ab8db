#pragma once

#include <functional>
#include <string>

#include "platform/Dialog.h"

namespace kelvara {

class ListBox;

// The log window: a top-level window of its own, created hidden, whose sorted list
// collects the server's answers for the current connection. Closing it only hides it.
class CLogDlg : public Dialog {
  public:
    CLogDlg();

    // Adds UTF-8 `text` as one line at its sorted place (line feeds included). Callable
    // from any thread; returns when the line is in the list.
    void AddLine(const std::string& text);
    // Makes the window visible and active; a visible window stays visible.
    void ShowLog();
    // Deletes every line, the first one first. User-interface thread.
    void Clear();

    // Belongs to the user-interface thread.
    ListBox* m_list;
};

// How the log's writers reach the window: it is made at its first use.
using LogWindowOf = std::function<CLogDlg&()>;

}  // namespace kelvara
