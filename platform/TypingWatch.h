#pragma once

#include <chrono>

namespace kelvara {

// When the user last pressed a key in one of the program's windows other than its message
// boxes: a box that opens while the user types must not take the keys meant for the text.
// It watches from the moment the application object exists. User-interface thread only.
class TypingWatch {
  public:
    // True when such a key was pressed within the last `span`.
    static bool KeyedWithin(std::chrono::milliseconds span);
};

}  // namespace kelvara
