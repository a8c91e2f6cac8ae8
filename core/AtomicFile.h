// Files replaced whole: written to a temporary file in the same folder, flushed, then renamed over
// the old one, so a crash leaves either the old or the new file, never a torn one.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

// mode -1: the existing file's permissions, or the default of new files (0666 less the umask).
// On failure returns false with a reason in *error; the old file is then untouched.
bool writeFileAtomically(const std::string& path, std::string_view bytes, int mode = -1, std::string* error = nullptr);

// Renames `path` to `path`.bad (or .bad-2, .bad-3, ... when taken). Returns the new name, or
// empty when the file could not be moved.
std::string moveAside(const std::string& path);
