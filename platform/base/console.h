#pragma once

#include <QString>

namespace platform::base {

// Writes one diagnostic line to standard output, UTF-8, flushed at once.
void write_console_line(const QString& line);

} // namespace platform::base
