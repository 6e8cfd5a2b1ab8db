#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvara {

// Whole files as bytes, for the documents the user opens and saves. Paths are the
// system's own bytes. A failure comes back as false with `error` saying why in plain
// words, ready to follow "Cannot open NAME: " or "Cannot save NAME: ".

// Reads the regular file at `path` into `bytes`, refusing one larger than `maxBytes`.
bool ReadFileBytes(const std::string& path, std::size_t maxBytes, std::string& bytes,
                   std::string& error);

// Replaces the file at `path` (or, for a symbolic link, the file it points to) with
// `bytes`: they go to a new file in the same folder, which is flushed to the disk and
// then renamed over the old one, so a failure at any step leaves the old file as it was.
// A file that existed keeps its permissions; a new one gets those the umask allows.
bool WriteFileBytes(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace kelvara
