#include "app/progress_text.h"

#include <QLocale>
#include <QStringList>

#include <array>
#include <cmath>

namespace {

const QString separator = QStringLiteral(" · ");

} // namespace

namespace progress_text {

// Three figures at most, as Explorer shows them: "1,5 Mo", "24,5 Mo",
// "312 Mo". A value that would need four moves on to the next unit.
QString amount(double bytes) {
    static const std::array<QString, 5> units{QStringLiteral("o"), QStringLiteral("Ko"),
                                              QStringLiteral("Mo"), QStringLiteral("Go"),
                                              QStringLiteral("To")};
    const QLocale french(QLocale::French);
    std::size_t unit = 0;
    while (std::round(bytes) >= 1000 && unit + 1 < units.size()) {
        bytes /= 1024;
        ++unit;
    }
    const int decimals = unit == 0 || std::round(bytes * 10) >= 1000 ? 0 : 1;
    return french.toString(bytes, 'f', decimals) + u' ' + units[unit];
}

} // namespace progress_text

namespace {

using progress_text::amount;

QString speed(double bytes_per_second) {
    return amount(bytes_per_second) + QStringLiteral("/s");
}

// Seconds under a minute, then minutes, then hours and minutes: a time left
// is an estimate, and a finer one would only flicker.
QString about(std::chrono::seconds left) {
    using std::chrono::minutes;
    if (left < minutes(1))
        return QStringLiteral("environ %1 s").arg(left.count());
    const long long whole_minutes = (left.count() + 30) / 60;
    if (whole_minutes < 60)
        return QStringLiteral("environ %1 min").arg(whole_minutes);
    const long long hours = whole_minutes / 60;
    const long long rest = whole_minutes % 60;
    if (rest == 0)
        return QStringLiteral("environ %1 h").arg(hours);
    return QStringLiteral("environ %1 h %2 min").arg(hours).arg(rest);
}

} // namespace

namespace progress_text {

QString detail_line(qint64 done, qint64 total, std::optional<double> bytes_per_second,
                    std::optional<std::chrono::seconds> time_left) {
    QStringList parts;
    if (total < 0)
        parts << amount(static_cast<double>(done)) + QStringLiteral(" reçus");
    else
        parts << amount(static_cast<double>(done)) + QStringLiteral(" sur ") +
                     amount(static_cast<double>(total));
    if (bytes_per_second)
        parts << speed(*bytes_per_second);
    if (time_left && time_left->count() > 0 && total >= 0)
        parts << about(*time_left);
    return parts.join(separator);
}

} // namespace progress_text
