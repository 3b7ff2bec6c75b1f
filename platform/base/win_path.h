#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>

// Paths inside the program are Windows path texts where both '\' and '/'
// separate components. to_native() is the only way to the file system.
namespace platform::base {

// One '\' between components, none after a left side ending in '\' or '/';
// empty components between others add nothing.
QString join(const QStringList& components);
inline QString join(const QString& left, const QString& right) {
    return join({left, right});
}

bool is_separator(QChar c);

// Length of a leading drive ("X:") or share ("\\server\share") prefix; 0 when
// the path has neither.
qsizetype root_prefix_length(const QString& path);

// The texts between separators, empty ones included.
QStringList split_components(const QString& path);

// Last component after splitting off a drive ("X:") or share ("\\server\share") prefix.
QString base_name(const QString& path);

// Base name without its last extension; "Pack.zip" -> "Pack", ".zip" -> ".zip".
QString stem(const QString& base);

// Not empty and not made only of dots and blanks.
bool is_plain_folder_name(const QString& name);

// A name Windows keeps as it is: reserved characters (: < > | " ? * \ / and
// control characters) become '_', trailing dots and blanks go, and a device
// name (CON, nul.txt, COM1 .dat...) gets a '_' in front. Empty when nothing is
// left. For names made from outside input, on every system alike.
QString windows_file_name(QString name);

// The path as the file system wants it (on Linux '\' becomes '/').
QString to_native(const QString& path);

// The same, for the calls of std::filesystem; from UTF-16, so that no name is
// squeezed through a narrow code page on Windows.
std::filesystem::path to_filesystem_path(const QString& path);

// A path already in the native form (one the system gave, where a Linux name
// may hold a '\'), for the calls of std::filesystem.
std::filesystem::path native_filesystem_path(const QString& native_path);

// The path for a direct Win32 call: absolute, with backslashes and the "\\?\"
// prefix that lifts the old 260-character limit (Qt does the same inside).
// Defined only in the Windows build, for the files CMake builds there.
std::wstring to_win32(const QString& path);

} // namespace platform::base
