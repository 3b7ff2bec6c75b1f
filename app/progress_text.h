#pragma once

#include <QString>

#include <chrono>
#include <optional>

// The line under a step of the progress window, in the French the player
// reads: "312 Mo sur 604 Mo · 24,5 Mo/s · environ 12 s", or, while the total
// is unknown (total < 0), "12,4 Mo reçus · 3,1 Mo/s". Sizes count in 1024s,
// as Windows' Explorer does, with its unit names (o, Ko, Mo, Go). The speed
// and the time left are left out while they are not known.
namespace progress_text {

// A size as the line writes it: "1,5 Mo", "312 Mo".
QString amount(double bytes);

QString detail_line(qint64 done, qint64 total, std::optional<double> bytes_per_second,
                    std::optional<std::chrono::seconds> time_left);

} // namespace progress_text
