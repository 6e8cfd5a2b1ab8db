#pragma once

namespace kelvara {

// The keyboard's lock lights, as the windowing system reports them.
struct KeyboardLights {
    bool known = false;  // false where the windowing system tells nothing (offscreen, Wayland)
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;
};

// The lights now. User-interface thread only, after the application object exists.
KeyboardLights ReadKeyboardLights();

}  // namespace kelvara
