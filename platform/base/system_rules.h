#pragma once

#include <Qt>

// What this system's file system makes of names, asked in one place.
namespace platform::base {

// Whether "Mods\A.jar" and "mods\a.jar" name one file here, as on Windows.
// Where they do, Windows' other name rules hold too (reserved characters,
// device names, no trailing dot or blank).
bool file_names_ignore_case();

inline Qt::CaseSensitivity file_name_case() {
    return file_names_ignore_case() ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

} // namespace platform::base
