#pragma once

#include <string>

namespace kelvara {

// Whether a window can be shown at all, asked before the toolkit starts (which would
// abort the process without one). False, with `why` as one line for the user, when no
// display is named (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM all unset) or when the
// X display named by DISPLAY, the only one named, cannot be opened.
bool DisplayAvailable(std::string& why);

}  // namespace kelvara
