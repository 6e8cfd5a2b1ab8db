#include "platform/DisplayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace kelvara {
namespace {

bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool DisplayAvailable(std::string& why) {
    // A platform chosen by hand (offscreen, vnc, ...) or a Wayland display is the
    // toolkit's to try.
    if (Named("QT_QPA_PLATFORM") || Named("WAYLAND_DISPLAY")) return true;
    if (!Named("DISPLAY")) {
        why = "needs a display to show its window, and none is set (DISPLAY, WAYLAND_DISPLAY)";
        return false;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        why = std::string("cannot open the display ") + std::getenv("DISPLAY");
        return false;
    }
    XCloseDisplay(display);
    return true;
}

}  // namespace kelvara
