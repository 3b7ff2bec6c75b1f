#include "platform/base/console.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace platform::base {

namespace {

#ifdef Q_OS_WIN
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

// A console is written in UTF-16, which shows accents whatever its code page;
// a file or pipe gets UTF-8 bytes, as on every other system.
void write_line(const QString& line) {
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
#else
void write_line(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}
#endif

} // namespace

void write_console_line(const QString& line) {
    write_line(line);
}

} // namespace platform::base
