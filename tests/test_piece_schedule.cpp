#include "platform/net/piece_schedule.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <chrono>

using namespace platform;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Any moment will do: a fresh piece is ready from the clock's start.
const Clock::time_point start = Clock::time_point(std::chrono::hours(1));

// "NEXT-END", with " rN" after a piece resumed N times.
QString text_of(const net::Piece& piece) {
    QString text = QStringLiteral("%1-%2").arg(piece.next).arg(piece.end);
    if (piece.resumes > 0)
        text += QStringLiteral(" r%1").arg(piece.resumes);
    return text;
}

// What take_ready hands out at `now`, in order, until it has none ready.
QStringList take_all_ready(net::PieceSchedule& schedule, Clock::time_point now) {
    QStringList taken;
    while (const std::optional<net::Piece> piece = schedule.take_ready(now))
        taken << text_of(*piece);
    return taken;
}

// "NEXT-END rN +WAIT": a piece cut short at NEXT, resumed N times, that may
// be asked for again WAIT ms after the start.
net::Piece piece_from(const QString& text) {
    static const QRegularExpression form(QStringLiteral(R"(^(\d+)-(\d+) r(\d+) \+(\d+)$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        qFatal("bad piece in the table: %s", qPrintable(text));
    return {.next = match.captured(1).toLongLong(),
            .end = match.captured(2).toLongLong(),
            .resumes = match.captured(3).toInt(),
            .not_before = start + milliseconds(match.captured(4).toInt())};
}

} // namespace

class TestPieceSchedule : public QObject {
    Q_OBJECT

private slots:
    void hands_out_the_file_in_pieces_data();
    void hands_out_the_file_in_pieces();
    void pieces_given_back_wait_their_turn_data();
    void pieces_given_back_wait_their_turn();
};

void TestPieceSchedule::hands_out_the_file_in_pieces_data() {
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("piece_size");
    QTest::addColumn<QStringList>("pieces");

    QTest::newRow("a shorter last piece")
        << qint64(10) << qint64(4) << QStringList{"0-4", "4-8", "8-10"};
    QTest::newRow("a whole number of pieces")
        << qint64(8) << qint64(4) << QStringList{"0-4", "4-8"};
    QTest::newRow("one byte past the pieces")
        << qint64(9) << qint64(4) << QStringList{"0-4", "4-8", "8-9"};
    QTest::newRow("a file shorter than a piece") << qint64(3) << qint64(4) << QStringList{"0-3"};
    QTest::newRow("an empty file") << qint64(0) << qint64(4) << QStringList{};
    QTest::newRow("past 4 GiB") << (qint64(5) << 30) << (qint64(2) << 30)
                                << QStringList{"0-2147483648", "2147483648-4294967296",
                                               "4294967296-5368709120"};
}

// Lowest offset first, each piece once, and nothing left once all are out.
void TestPieceSchedule::hands_out_the_file_in_pieces() {
    QFETCH(qint64, total);
    QFETCH(qint64, piece_size);
    QFETCH(QStringList, pieces);

    net::PieceSchedule schedule(total, piece_size);
    QCOMPARE(schedule.is_empty(), pieces.isEmpty());
    QCOMPARE(take_all_ready(schedule, start), pieces);
    QVERIFY(schedule.is_empty());
    QVERIFY(!schedule.next_ready());
}

// A 16-byte file in four pieces: `taken_first` of them handed out, then the
// cut ones given back. `taken` is what is handed out `at` ms after the start,
// `soonest` when the first piece still waiting may go (-1: none waits).
void TestPieceSchedule::pieces_given_back_wait_their_turn_data() {
    QTest::addColumn<int>("taken_first");
    QTest::addColumn<QStringList>("given_back");
    QTest::addColumn<int>("at");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<int>("soonest");

    QTest::newRow("a cut piece goes before the later ones")
        << 2 << QStringList{"2-4 r1 +0"} << 0 << QStringList{"2-4 r1", "8-12", "12-16"} << -1;
    QTest::newRow("a waiting piece is passed over")
        << 2 << QStringList{"2-4 r1 +100"} << 0 << QStringList{"8-12", "12-16"} << 100;
    QTest::newRow("a waiting piece goes once its wait is over")
        << 2 << QStringList{"2-4 r1 +100"} << 100 << QStringList{"2-4 r1", "8-12", "12-16"} << -1;
    QTest::newRow("every piece waiting")
        << 4 << QStringList{"2-4 r1 +300", "6-8 r2 +100"} << 0 << QStringList{} << 100;
    QTest::newRow("the soonest wait over, the other still on")
        << 4 << QStringList{"2-4 r1 +300", "6-8 r2 +100"} << 100 << QStringList{"6-8 r2"} << 300;
    QTest::newRow("both waits over: by offset again")
        << 4 << QStringList{"6-8 r2 +100", "2-4 r1 +300"} << 300 << QStringList{"2-4 r1", "6-8 r2"}
        << -1;
    QTest::newRow("given back out of order, handed out by offset")
        << 4 << QStringList{"12-16 r1 +0", "1-4 r5 +0", "5-8 r1 +0"} << 0
        << QStringList{"1-4 r5", "5-8 r1", "12-16 r1"} << -1;
    QTest::newRow("a piece given back untouched")
        << 1 << QStringList{"0-4 r0 +0"} << 0 << QStringList{"0-4", "4-8", "8-12", "12-16"} << -1;
}

void TestPieceSchedule::pieces_given_back_wait_their_turn() {
    QFETCH(int, taken_first);
    QFETCH(QStringList, given_back);
    QFETCH(int, at);
    QFETCH(QStringList, taken);
    QFETCH(int, soonest);

    net::PieceSchedule schedule(16, 4);
    for (int i = 0; i < taken_first; ++i)
        QVERIFY(schedule.take_ready(start));
    for (const QString& piece : given_back)
        schedule.give_back(piece_from(piece));

    QCOMPARE(take_all_ready(schedule, start + milliseconds(at)), taken);
    const std::optional<Clock::time_point> next = schedule.next_ready();
    QCOMPARE(next.has_value(), soonest >= 0);
    if (next)
        QCOMPARE(*next, start + milliseconds(soonest));
    QCOMPARE(schedule.is_empty(), soonest < 0);
}

QTEST_GUILESS_MAIN(TestPieceSchedule)
#include "test_piece_schedule.moc"
