/*
 * Checks the progress line shown during a transfer against literal French strings, one table row
 * per case. Each row gives bytes done, total, speed and seconds left; the test slot turns the last
 * two into optionals, calls the formatter once and compares the whole line, so spacing, separators
 * and the decimal comma count too. Units step by 1024, and -1 marks an unknown value.
 */
#include "app/progress_text.h"

#include <QTest>

#include <chrono>
#include <optional>

namespace {

// Being qint64, these keep products in 64 bits: 4 * gibi is 2^32, too large for a 32-bit int.
constexpr qint64 kibi = 1024;
constexpr qint64 mebi = kibi * 1024;
constexpr qint64 gibi = mebi * 1024;

// -1 in the table: not known yet.
std::optional<double> known_speed(double bytes_per_second) {
    // Zero is a known value and passes through; only negatives become empty.
    if (bytes_per_second < 0)
        return std::nullopt;
    return bytes_per_second;
}

std::optional<std::chrono::seconds> known_time(qint64 seconds) {
    if (seconds < 0)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

} // namespace

class TestProgressText : public QObject {
    Q_OBJECT

private slots:
    void detail_line_data();
    void detail_line();
};

void TestProgressText::detail_line_data() {
    // QTest wants each streamed value to have exactly its column's type, hence qint64(12) and 2.0
    // * kibi in the rows.
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("bytes_per_second");
    QTest::addColumn<qint64>("seconds_left");
    QTest::addColumn<QString>("expected");

    QTest::newRow("megabytes, one decimal below a hundred")
        << 312 * mebi << 604 * mebi << 24.5 * mebi << qint64(12)
        << "312 Mo sur 604 Mo · 24,5 Mo/s · environ 12 s";
    QTest::newRow("bytes, then kilobytes") << qint64(512) << 1536 * kibi << 2.0 * kibi << qint64(59)
                                           << "512 o sur 1,5 Mo · 2,0 Ko/s · environ 59 s";
    QTest::newRow("gigabytes") << 3 * gibi / 2 << 4 * gibi << 112.0 * mebi << qint64(23)
                               << "1,5 Go sur 4,0 Go · 112 Mo/s · environ 23 s";
    // 1000 / 1024 is 0.98, shown as 1,0 Mo, while 999 Ko keeps its unit.
    QTest::newRow("no more than three figures: 1000 Ko are shown as Mo")
        << 1000 * kibi << 999 * kibi << 999.0 << qint64(1)
        << "1,0 Mo sur 999 Ko · 999 o/s · environ 1 s";
    // 99 + 1000 / 1024 is 99.98, which one decimal would turn into 100,0.
    QTest::newRow("rounding up to a hundred drops the decimal")
        << 99 * mebi + 1000 * kibi << 200 * mebi << 1.0 * mebi << qint64(5)
        << "100 Mo sur 200 Mo · 1,0 Mo/s · environ 5 s";
    QTest::newRow("nothing yet") << qint64(0) << 10 * mebi << -1.0 << qint64(-1)
                                 << "0 o sur 10,0 Mo";
    QTest::newRow("a speed, no time left yet")
        << 3 * mebi << 10 * mebi << 3.0 * mebi << qint64(-1) << "3,0 Mo sur 10,0 Mo · 3,0 Mo/s";
    // Zero seconds is known here, unlike -1, yet the time is still left out.
    QTest::newRow("nothing left: no time shown")
        << 10 * mebi << 10 * mebi << 3.0 * mebi << qint64(0) << "10,0 Mo sur 10,0 Mo · 3,0 Mo/s";
    QTest::newRow("a minute and a half rounds to two minutes")
        << mebi << 100 * mebi << 1.0 * mebi << qint64(90)
        << "1,0 Mo sur 100 Mo · 1,0 Mo/s · environ 2 min";
    // 3569 / 60 is 59.48, so 59 min; from 3570 on, rounding would reach 60.
    QTest::newRow("just under an hour") << mebi << 100 * mebi << 1.0 * kibi << qint64(3569)
                                        << "1,0 Mo sur 100 Mo · 1,0 Ko/s · environ 59 min";
    QTest::newRow("hours and minutes")
        << mebi << 100 * mebi << 1.0 * kibi << qint64(2 * 3600 + 5 * 60)
        << "1,0 Mo sur 100 Mo · 1,0 Ko/s · environ 2 h 5 min";
    // The 10 spare seconds round to no minutes, and a zero minute part is dropped.
    QTest::newRow("whole hours") << mebi << gibi << 1.0 * kibi << qint64(3 * 3600 + 10)
                                 << "1,0 Mo sur 1,0 Go · 1,0 Ko/s · environ 3 h";
    QTest::newRow("unknown total: what has arrived and the speed")
        << 12 * mebi + 410 * kibi << qint64(-1) << 3.1 * mebi << qint64(-1)
        << "12,4 Mo reçus · 3,1 Mo/s";
    QTest::newRow("unknown total, no speed yet")
        << qint64(300) << qint64(-1) << -1.0 << qint64(-1) << "300 o reçus";
    QTest::newRow("unknown total never shows a time")
        << 5 * mebi << qint64(-1) << 1.0 * mebi << qint64(4) << "5,0 Mo reçus · 1,0 Mo/s";
}

void TestProgressText::detail_line() {
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(double, bytes_per_second);
    QFETCH(qint64, seconds_left);
    QFETCH(QString, expected);

    // The total goes in as it is, so -1 itself tells the formatter it is unknown.
    QCOMPARE(progress_text::detail_line(done, total, known_speed(bytes_per_second),
                                        known_time(seconds_left)),
             expected);
}

QTEST_APPLESS_MAIN(TestProgressText)
#include "test_progress_text.moc"
