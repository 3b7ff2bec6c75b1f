/*
 * Writes a line to stdout as UTF-8 bytes.
 */
#include "platform/base/console.h"

#include <cstdio>

namespace platform::base {

void write_console_line(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    // Redirected output is usually buffered, which would delay the line.
    std::fflush(stdout);
}

} // namespace platform::base
