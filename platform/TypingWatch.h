#pragma once

#include <chrono>

namespace kelvara {

// When the user last typed in the text: a key that changes or moves in a text field
// (the editor, the find bar, a test's input) of one of the program's main windows. A box
// that opens while the user types must not take the keys meant for the text; keys in the
// program's own dialogs and boxes, and shortcuts, are no typing, so that a box that
// follows a dialog (Connect, Send) gets the keyboard. It watches from the moment the
// application object exists. User-interface thread only.
class TypingWatch {
  public:
    // True when such a key was pressed within the last `span`.
    static bool KeyedWithin(std::chrono::milliseconds span);
};

}  // namespace kelvara
