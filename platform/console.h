#pragma once

#include <QString>

// Writes one diagnostic line to standard output, UTF-8, flushed at once.
void write_console_line(const QString& line);
