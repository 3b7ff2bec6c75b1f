#include "platform/base/console.h"

#include <qt_windows.h>

namespace platform::base {

namespace {

// A window program has no console of its own: started from a command prompt,
// it writes to that prompt's console; started with its output redirected, to
// the file or pipe it was given.
// The handle is asked for at each line, since it may be redirected meanwhile.
HANDLE standard_output() {
    [[maybe_unused]] static const bool attached = [] {
        const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
        return (handle == nullptr || handle == INVALID_HANDLE_VALUE) &&
               AttachConsole(ATTACH_PARENT_PROCESS);
    }();
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

} // namespace

// A console is written in UTF-16, which shows accents whatever its code page;
// a file or pipe gets UTF-8 bytes, as on every other system.
void write_console_line(const QString& line) {
    const HANDLE output = standard_output();
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode)) {
        const QString text = line + u'\n';
        DWORD written = 0;
        WriteConsoleW(output, text.utf16(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    DWORD written = 0;
    WriteFile(output, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace platform::base
