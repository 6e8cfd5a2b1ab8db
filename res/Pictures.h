#pragma once

// The program's pictures as XPM text (the application icon), free of any toolkit.

namespace kelvara {

// The XPM lines of the picture with `id`, or null.
const char* const* FindPicture(int id);

}  // namespace kelvara
