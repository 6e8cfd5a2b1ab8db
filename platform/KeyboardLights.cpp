#include "platform/KeyboardLights.h"

#include <QGuiApplication>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
// Xlib's macros (None, Bool, KeyPress, ...) clash with Qt's names: include it last.
#include <X11/XKBlib.h>
#endif

namespace kelvara {

KeyboardLights ReadKeyboardLights() {
    KeyboardLights lights;
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp == nullptr ? nullptr
                                   : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 == nullptr ? nullptr : x11->display();
    if (display == nullptr) return lights;
    // The lights are named by the keymap; these are the names every standard one uses.
    const auto lit = [display](const char* name, bool& on) {
        const Atom atom = XInternAtom(display, name, True);
        Bool state = False;
        if (atom == 0 || !XkbGetNamedIndicator(display, atom, nullptr, &state, nullptr, nullptr)) {
            return false;
        }
        on = state != False;
        return true;
    };
    const bool caps = lit("Caps Lock", lights.capsLock);
    const bool num = lit("Num Lock", lights.numLock);
    const bool scroll = lit("Scroll Lock", lights.scrollLock);
    lights.known = caps || num || scroll;
#endif
    return lights;
}

}  // namespace kelvara
