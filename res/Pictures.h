#pragma once

#include <span>

// The program's pictures as XPM text, free of any toolkit: the application icon, and the
// toolbar's 16 x 15 buttons, each named by the id of its command.

namespace kelvara {

// The XPM lines of the picture with `id` (the icon at 32 pixels), or null.
const char* const* FindPicture(int id);
// The application icon in every size it is drawn at, smallest first.
std::span<const char* const* const> ApplicationIconSizes();

}  // namespace kelvara
