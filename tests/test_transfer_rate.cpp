/*
 * Feeds timed byte counts to a TransferRate and checks the speed and time left it works out. Each
 * row lists samples, a total and two expected values. The times are handed in, so nothing waits on
 * a clock and the results are exact.
 */
#include "app/transfer_rate.h"

#include <QList>
#include <QPair>
#include <QTest>

#include <chrono>

namespace {

// Milliseconds since the start, bytes done by then.
using Samples = QList<QPair<int, qint64>>;

constexpr qint64 mebi = 1024 * 1024;

} // namespace

class TestTransferRate : public QObject {
    Q_OBJECT

private slots:
    void speed_and_time_left_data();
    void speed_and_time_left();
};

// -1 in the table: none.
void TestTransferRate::speed_and_time_left_data() {
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("bytes_per_second");
    QTest::addColumn<qint64>("seconds_left");

    QTest::newRow("no sample") << Samples{} << 10 * mebi << -1.0 << qint64(-1);
    QTest::newRow("one sample") << Samples{{0, 0}} << 10 * mebi << -1.0 << qint64(-1);
    QTest::newRow("too short a span to tell")
        << Samples{{0, 0}, {100, mebi}} << 10 * mebi << -1.0 << qint64(-1);
    QTest::newRow("steady") << Samples{{0, 0}, {500, mebi / 2}, {1000, mebi}} << 10 * mebi
                            << double(mebi) << qint64(9);
    // 6 MiB left at 4 MiB a second is 1.5 seconds, told as 2.
    QTest::newRow("time left rounds up")
        << Samples{{0, 0}, {1000, 4 * mebi}} << 10 * mebi << 4.0 * mebi << qint64(2);
    // The window runs from 6000 to 11000: 5 MiB in 5 seconds, so the 40 MiB left take 40 seconds.
    // The early burst of 50 MiB plays no part.
    QTest::newRow("only the last five seconds count")
        << Samples{{0, 0}, {1000, 50 * mebi}, {6000, 55 * mebi}, {11000, 60 * mebi}} << 100 * mebi
        << double(mebi) << qint64(40);
    // The window starts at 3000, so the sample at 2000 is its base: 10 MiB in 6 seconds. The 88
    // MiB left take 52.8 seconds, told as 53.
    QTest::newRow("the window spans from the last sample at or before its start")
        << Samples{{0, 0}, {2000, 2 * mebi}, {6000, 10 * mebi}, {8000, 12 * mebi}} << 100 * mebi
        << 10.0 * mebi / 6 << qint64(53);
    // A speed of zero is still a speed, but no time left can be worked out from it.
    QTest::newRow("stalled: no time left")
        << Samples{{0, mebi}, {2000, mebi}} << 10 * mebi << 0.0 << qint64(-1);
    // The drop to 0 at 1100 becomes the new base.
    QTest::newRow("a transfer that starts over forgets what came before")
        << Samples{{0, 0}, {1000, 8 * mebi}, {1100, 0}, {2100, mebi}} << 10 * mebi << double(mebi)
        << qint64(9);
    QTest::newRow("started over, too short a span since")
        << Samples{{0, 0}, {1000, 8 * mebi}, {1100, 0}, {1200, mebi}} << 10 * mebi << -1.0
        << qint64(-1);
    QTest::newRow("done") << Samples{{0, 0}, {1000, 10 * mebi}} << 10 * mebi << 10.0 * mebi
                          << qint64(0);
}

void TestTransferRate::speed_and_time_left() {
    QFETCH(Samples, samples);
    QFETCH(qint64, total);
    QFETCH(double, bytes_per_second);
    QFETCH(qint64, seconds_left);

    TransferRate rate;
    for (const auto& [at, done] : samples)
        rate.add(std::chrono::milliseconds(at), done);

    const std::optional<double> speed = rate.bytes_per_second();
    QCOMPARE(speed.has_value(), bytes_per_second >= 0);
    if (speed)
        QCOMPARE(*speed, bytes_per_second);
    const std::optional<std::chrono::seconds> left = rate.time_left(total);
    QCOMPARE(left.has_value(), seconds_left >= 0);
    if (left)
        QCOMPARE(left->count(), seconds_left);
}

QTEST_APPLESS_MAIN(TestTransferRate)
#include "test_transfer_rate.moc"
