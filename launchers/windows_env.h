#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The few Windows facilities the launcher lookup needs, with their Linux stand-ins.
namespace windows_env {

// Value of an environment variable; no value when it is not set.
[[nodiscard]] std::optional<QString> lookup(const QString& name);

// Replaces each %NAME% by the variable's value, the name matched without
// regard to case; a reference to an unset variable stays as written.
QString expand(const QString& text);

// Whether the path exists, as a file or a folder (through the native form).
// On Windows a shortcut (.lnk) exists when its own file does, wherever it points.
[[nodiscard]] bool exists(const QString& path);

// Starts the shortcut as a detached process, without a console, and does not
// wait; the arguments go to its target. Linux: xdg-open found on PATH, given
// the arguments after the path. Returns false when it could not start.
[[nodiscard]] bool open_shortcut(const QString& path, const QStringList& arguments = {});

// Opens a file with the program its type is registered to, as a double click
// in Explorer would. Linux: xdg-open.
[[nodiscard]] bool open_document(const QString& path);

// Whether a program is registered to open files of this one's type.
// Linux: what xdg-mime, found on PATH, answers for it.
[[nodiscard]] bool has_registered_program(const QString& path);

} // namespace windows_env
