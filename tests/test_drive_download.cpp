/*
 * Runs downloads through download_google_drive_file against a fake Drive server and judges them by
 * the files left on disk, the failure returned, the progress reported and the requests the server
 * logged. initTestCase writes the shared files, creates the server and sets short waits; the tests
 * after it depend on that state. The id in a link selects both the shared file and the way the
 * server answers. The server's log grows through the whole run, so a test that counts requests
 * notes its size first and reads only what came later.
 */
#include "drive_links/drive_download.h"
#include "platform/base/result.h"
#include "platform/net/http.h"
#include "platform/net/resume_policy.h"
#include "tests/fixtures/fake_drive_server.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/file_tree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace drive_links;
using namespace platform;

namespace {

// The same size and seed give the same bytes on each run. The bytes depend on their position, so a
// piece written at the wrong offset, twice or not at all shows up when the file is compared. The
// array may start uninitialized because the loop writes every byte.
QByteArray patterned_bytes(qsizetype size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = static_cast<quint32>(seed);
    for (qsizetype i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on; a signed type would
        // overflow with undefined behaviour.
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a sequence repeat quickly: the lowest
        // eight come round again every 256 steps, and pieces swapped at a multiple of 256 would
        // then look alike.
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Short waits keep the tests quick; the doubling is what they look at.
const net::ResumePolicy quick_resumes{5, std::chrono::milliseconds(10)};

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot ending in _data
// first to build the rows of the test whose name it extends. A new test needs its slot declared
// here to be run.
class TestDriveDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void saves_shared_file_data();
    void saves_shared_file();
    void refusal_leaves_no_file_data();
    void refusal_leaves_no_file();
    void saves_large_file_in_pieces_data();
    void saves_large_file_in_pieces();
    void gives_up_on_piece_cut_too_often();
    void refuses_file_larger_than_the_disk();
    void waits_longer_before_each_resume();
    void progress_follows_the_file_bytes_data();
    void progress_follows_the_file_bytes();

private:
    // Members are destroyed in reverse order, so the server goes before the folder whose path it
    // was given. Keep this order.
    QTemporaryDir shared_folder_;
    std::unique_ptr<FakeDriveServer> server_;
};

// Qt Test calls this once before the first test. If a check fails here, the tests are not run.
void TestDriveDownload::initTestCase() {
    QVERIFY(shared_folder_.isValid());
    // 102400 bytes, the total that the expected texts and the resume positions below are worked
    // out from.
    write_file(shared_folder_.filePath("small.zip"), patterned_bytes(100 * 1024, 1));
    // 12582929 bytes, a size that is no round multiple, so the last part of a transfer is shorter
    // than the ones before it.
    write_file(shared_folder_.filePath("large.zip"), patterned_bytes(12 * 1024 * 1024 + 17, 2));
    // Large enough to come over several connections, in thirteen pieces.
    write_file(shared_folder_.filePath("pieces.zip"), patterned_bytes(24 * 1024 * 1024 + 5, 3));
    // Shorter than what the downloader looks at to tell a page from a file.
    write_file(shared_folder_.filePath("tiny.zip"), "PK\x05\x06 an empty archive");
    // A byte order mark, a line break and spaces stand before the doctype, so a check that
    // compares only the very first bytes with a tag would take this page for a file.
    write_file(shared_folder_.filePath("notice.html"),
               "\xEF\xBB\xBF\n  <!DOCTYPE html><html><head><title>Notice</title></head>"
               "<body><p>Come back later.</p></body></html>");
    server_ = std::make_unique<FakeDriveServer>(shared_folder_.path());
    server_->export_environment();
    // The policy is set for the whole process, not for one download, so a test that changes it has
    // to put this one back.
    net::set_resume_policy(quick_resumes);
    net::set_limits({std::chrono::seconds(5), std::chrono::seconds(2)});
}

void TestDriveDownload::saves_shared_file_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("shared_name");
    QTest::addColumn<bool>("older_file_in_place");
    // The complete list of requests in order, starting with the link itself. One request too many,
    // too few or out of order fails the row.
    QTest::addColumn<QStringList>("paths_asked");

    // The link is asked first, then the address it redirects to.
    const QStringList small_paths{"/uc?export=download&id=file-small.zip",
                                  "/download?id=small.zip"};
    QTest::newRow("small file behind a redirect") << "file-small.zip"
                                                  << "small.zip" << false << small_paths;
    QTest::newRow("older file at the target is replaced") << "file-small.zip"
                                                          << "small.zip" << true << small_paths;
    QTest::newRow("file without a content type")
        << "untyped-small.zip"
        << "small.zip" << false
        << QStringList{"/uc?export=download&id=untyped-small.zip",
                       "/download-untyped?id=small.zip"};
    QTest::newRow("tiny file without a content type")
        << "untyped-tiny.zip"
        << "tiny.zip" << false
        << QStringList{"/uc?export=download&id=untyped-tiny.zip", "/download-untyped?id=tiny.zip"};
    QTest::newRow("large file behind the virus-scan warning")
        << "warn-large.zip"
        << "large.zip" << false
        << QStringList{"/uc?export=download&id=warn-large.zip",
                       "/download-confirmed?id=large.zip&export=download&confirm=t&uuid=5e1f7a2c"};

    // Resumed straight from the file's address, never back through the pages.
    const QString cut_large = "/download-flaky?id=large.zip&cut=5000000&how=close";
    // Each answer stops after 5000000 bytes. Of the 12582929, the first answer brings 5000000, the
    // second reaches 10000000 and the third brings the last 2582929, hence two resumes.
    QTest::newRow("closed early twice, then resumed twice")
        << "flaky-large.zip&cut=5000000&how=close"
        << "large.zip" << false
        << QStringList{"/uc?export=download&id=flaky-large.zip&cut=5000000&how=close", cut_large,
                       cut_large + " Range=bytes=5000000-", cut_large + " Range=bytes=10000000-"};
    // Only the first answer is cut, so the one resume from byte 30000 brings the remaining 72400
    // of 102400 bytes.
    const QString reset_once = "/download-flaky?id=small.zip&cut=30000&how=reset&when=first";
    QTest::newRow("reset once, then resumed")
        << "flaky-small.zip&cut=30000&how=reset&when=first"
        << "small.zip" << true
        << QStringList{"/uc?export=download&id=flaky-small.zip&cut=30000&how=reset&when=first",
                       reset_once, reset_once + " Range=bytes=30000-"};
    // The requests expected are the same as after a reset: a connection that goes silent has to be
    // given up and resumed, not waited on for good.
    const QString stalled_once = "/download-flaky?id=small.zip&cut=30000&how=stall&when=first";
    QTest::newRow("stalled once, then resumed")
        << "flaky-small.zip&cut=30000&how=stall&when=first"
        << "small.zip" << false
        << QStringList{"/uc?export=download&id=flaky-small.zip&cut=30000&how=stall&when=first",
                       stalled_once, stalled_once + " Range=bytes=30000-"};
    // Every answer is cut here, so 102400 bytes take four requests, from 0, 30000, 60000 and
    // 90000. Each keeps confirm=t, which shows that the warning page is not visited again.
    const QString confirmed = "/download-flaky?id=small.zip&cut=30000&how=close&confirm=t";
    QTest::newRow("resumed at the address the confirmation led to")
        << "warnflaky-small.zip&cut=30000&how=close"
        << "small.zip" << false
        << QStringList{"/uc?export=download&id=warnflaky-small.zip&cut=30000&how=close", confirmed,
                       confirmed + " Range=bytes=30000-", confirmed + " Range=bytes=60000-",
                       confirmed + " Range=bytes=90000-"};
    // The resume asks from byte 30000 but gets the file from byte 0. The 30000 bytes already held
    // must be dropped; appending would give a file of 132400 bytes.
    const QString whole_again = "/download-flaky?id=small.zip&cut=30000&when=first&range=ignore";
    QTest::newRow("whole answer to a resume starts the file again")
        << "flaky-small.zip&cut=30000&when=first&range=ignore"
        << "small.zip" << false
        << QStringList{"/uc?export=download&id=flaky-small.zip&cut=30000&when=first&range=ignore",
                       whole_again, whole_again + " Range=bytes=30000-"};
}

void TestDriveDownload::saves_shared_file() {
    QFETCH(QString, id);
    QFETCH(QString, shared_name);
    QFETCH(bool, older_file_in_place);
    QFETCH(QStringList, paths_asked);

    QTemporaryDir target_folder;
    QVERIFY(target_folder.isValid());
    // A Windows path text, as the job builds it.
    const QString target = target_folder.path() + QStringLiteral("\\Pack.zip");
    // The same file as target, written with the separator Qt uses everywhere. Where a backslash is
    // an ordinary character, taking target literally would create a file beside the folder and
    // leave the folder empty, which the entry check catches.
    const QString native_target = target_folder.filePath(QStringLiteral("Pack.zip"));
    if (older_file_in_place)
        write_file(native_target, QByteArrayLiteral("an older download"));
    const qsizetype requests_before = server_->requests().size();

    const base::Result<void> downloaded =
        download_google_drive_file(server_->direct_link(id), target);
    if (!downloaded)
        QFAIL(qPrintable(downloaded.error().detail));

    // Exactly one entry, so a partial file left beside the finished one fails the test too.
    QCOMPARE(entries_of(target_folder.path()), QStringList{QStringLiteral("Pack.zip")});
    QVERIFY(read_file(native_target) == read_file(shared_folder_.filePath(shared_name)));
    QStringList asked;
    // Drops the first two space-separated fields of the log line and keeps the rest, so a "
    // Range=..." after the path stays part of the compared text.
    for (const QString& line : server_->requests().mid(requests_before))
        asked << line.section(QLatin1Char(' '), 2);
    QCOMPARE(asked, paths_asked);
}

void TestDriveDownload::refusal_leaves_no_file_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<base::FailureKind>("kind");
    QTest::addColumn<QString>("detail");
    // Counts the request for the link as well, so 1 means the link's own answer settled the matter
    // and nothing was retried.
    QTest::addColumn<int>("requests_made");

    QTest::newRow("missing file")
        << "missing" << base::FailureKind::service_file_missing
        << "The service answered with status 404: Sorry, the file you have requested does "
           "not exist."
        << 1;
    QTest::newRow("forbidden") << "forbidden" << base::FailureKind::http_status
                               << "The service answered with status 403." << 1;
    QTest::newRow("quota exceeded")
        << "quota-large.zip" << base::FailureKind::service_quota
        << "The service says: Too many users have viewed or downloaded this file recently. "
           "Please try accessing the file again later."
        << 1;
    QTest::newRow("sign-in page")
        << "signin-large.zip" << base::FailureKind::service_sign_in
        << "The service answered with a web page instead of the file (\"Sign in - Google "
           "Accounts\" at https://"
        << 2;
    // One request for the link and one for each of the two confirmations make three; the third
    // warning ends the download.
    QTest::newRow("endless virus-scan warning")
        << "warnloop-large.zip" << base::FailureKind::confirmation_loop
        << "The service still asked to confirm the download after 2 confirmations." << 3;
    QTest::newRow("page without a content type")
        << "untyped-notice.html" << base::FailureKind::web_page_instead_of_file
        << "The service answered with a web page instead of the file (\"Notice\" at https://" << 2;
    // Every resume is answered with the whole file, cut short again.
    QTest::newRow("body always cut short")
        << "short-large.zip" << base::FailureKind::download_cut_short
        << "The transfer stopped at 12582929 of 12583929 bytes after 6 attempts. The last one: "
        << 7;
    // Six attempts of 10000 bytes each add up to 60000, since every resume goes on from the last
    // byte. The policy allows five resumes after the first attempt, and the link's request makes
    // seven. In the row above the position does not add up, because each answer starts the file
    // again.
    QTest::newRow("connection reset every time")
        << "flaky-small.zip&cut=10000&how=reset" << base::FailureKind::download_cut_short
        << "The transfer stopped at 60000 of 102400 bytes after 6 attempts. The last one: " << 7;
    // Writing this part at byte 30000 would put the bytes from 15000 in the wrong place. The
    // download ends at once, although resumes are left: link, first answer, one resume.
    QTest::newRow("resume answered from another position")
        << "flaky-small.zip&cut=30000&when=first&range=wrong-start"
        << base::FailureKind::range_mismatch
        << "Asked to go on from byte 30000 of 102400, the server sent a part starting at byte "
           "15000 of 102400."
        << 3;
    // The start is right, but a total one byte off means the part can't be taken for a piece of
    // the same file.
    QTest::newRow("resume answered with another total")
        << "flaky-small.zip&cut=30000&when=first&range=other-total"
        << base::FailureKind::range_mismatch
        << "Asked to go on from byte 30000 of 102400, the server sent a part starting at byte "
           "30000 of 102401."
        << 3;
    // A refusal met while resuming is reported as what it is, not as an interrupted transfer, and
    // uses up no further attempts.
    QTest::newRow("quota page on resuming")
        << "flaky-small.zip&cut=30000&when=first&range=quota" << base::FailureKind::service_quota
        << "The service says: Too many users have viewed or downloaded this file recently." << 3;
    QTest::newRow("file gone on resuming")
        << "flaky-small.zip&cut=30000&when=first&range=missing"
        << base::FailureKind::service_file_missing
        << "The service answered with status 404: Sorry, the file you have requested does "
           "not exist."
        << 3;
    QTest::newRow("shared file gone after the redirect")
        << "file-gone.zip" << base::FailureKind::service_file_missing
        << "The service answered with status 404: Sorry, the file you have requested does "
           "not exist."
        << 2;
}

void TestDriveDownload::refusal_leaves_no_file() {
    QFETCH(QString, id);
    QFETCH(base::FailureKind, kind);
    QFETCH(QString, detail);
    QFETCH(int, requests_made);

    QTemporaryDir target_folder;
    QVERIFY(target_folder.isValid());
    const QString target = target_folder.filePath(QStringLiteral("Pack.zip"));
    const QString link = server_->direct_link(id);
    const qsizetype requests_before = server_->requests().size();

    const base::Result<void> downloaded = download_google_drive_file(link, target);

    // Has to pass before error() is read, as a finished download has no failure to look at.
    QVERIFY2(!downloaded, "the download did not fail");
    const base::Failure& failure = downloaded.error();
    QCOMPARE(failure.kind, kind);
    // The failure carries the link the caller gave, even when a redirect or a confirmation led to
    // another address.
    QCOMPARE(failure.url, link);
    QCOMPARE(failure.path, target);
    // The console's detail keeps the service's own words and the numbers.
    QVERIFY2(failure.detail.contains(detail), qPrintable(failure.detail));
    QVERIFY2(
        failure.detail.startsWith(QStringLiteral("Downloading %1 to %2 failed.").arg(link, target)),
        qPrintable(failure.detail));
    // The target folder must be empty again, without a partial file, also when bytes had already
    // arrived.
    QCOMPARE(entries_of(target_folder.path()), QStringList());
    QCOMPARE(server_->requests().size() - requests_before, requests_made);
}

// The file's first answer is stopped once its length is known; the pieces
// follow as ranges. Files under the threshold keep to one request (the
// large.zip rows above).
void TestDriveDownload::saves_large_file_in_pieces_data() {
    QTest::addColumn<QString>("id");
    // Ranges that must have been asked for, in no set order, since several connections don't make
    // their requests in a fixed sequence.
    QTest::addColumn<QStringList>("ranges_among");
    // Requests for the file that carry no Range. The first one, which reveals the length, is
    // always among them.
    QTest::addColumn<int>("whole_requests");

    // Both ends of a range are inclusive: a piece of 2097152 bytes runs from 0 to 2097151. Twelve
    // such pieces end at 25165824, which leaves five bytes, 25165824 to 25165828, for the
    // thirteenth.
    const QString first = QStringLiteral("bytes=0-2097151");
    const QString last = QStringLiteral("bytes=25165824-25165828");
    QTest::newRow("start of the file arriving last")
        << "flaky-pieces.zip&ranges=announce&hold=0.5" << QStringList{first, last} << 1;
    QTest::newRow("ranges found by asking, without Accept-Ranges")
        << "flaky-pieces.zip" << QStringList{first, last} << 1;
    // The fifth piece starts at 4 * 2097152 = 8388608. After 1000000 bytes it is resumed at
    // 9388608 with its end unchanged, so it doesn't run into the next piece.
    QTest::newRow("piece cut in the middle, then resumed")
        << "flaky-pieces.zip&ranges=announce&cut=1000000&cutrange=8388608&how=close"
        << QStringList{"bytes=8388608-10485759", "bytes=9388608-10485759", last} << 1;
    QTest::newRow("second connection refused with 429")
        << "flaky-pieces.zip&ranges=announce&busy=429&hold=0.3" << QStringList{first, last} << 1;
    // Once the first range is answered with the whole file, pieces are no use; a second request
    // without a range fetches it from the start.
    QTest::newRow("ranges ignored, the whole file once more")
        << "flaky-pieces.zip&range=ignore" << QStringList{first} << 2;
}

void TestDriveDownload::saves_large_file_in_pieces() {
    QFETCH(QString, id);
    QFETCH(QStringList, ranges_among);
    QFETCH(int, whole_requests);

    QTemporaryDir target_folder;
    QVERIFY(target_folder.isValid());
    const QString target = target_folder.filePath(QStringLiteral("Pack.zip"));
    const qsizetype requests_before = server_->requests().size();

    const base::Result<void> downloaded =
        download_google_drive_file(server_->direct_link(id), target);
    if (!downloaded)
        QFAIL(qPrintable(downloaded.error().detail));

    QCOMPARE(entries_of(target_folder.path()), QStringList{QStringLiteral("Pack.zip")});
    QVERIFY(read_file(target) == read_file(shared_folder_.filePath(QStringLiteral("pieces.zip"))));
    QStringList ranges;
    int whole = 0;
    for (const QString& line : server_->requests().mid(requests_before)) {
        // Skips the request for the link, which has no range either and would otherwise count as a
        // whole one.
        if (!line.contains(QLatin1String("/download-flaky")))
            continue;
        // Empty when the line has no " Range=". The empty text is added to the list as well, where
        // it matches none of the expected ranges.
        const QString range = line.section(QStringLiteral(" Range="), 1);
        whole += range.isEmpty() ? 1 : 0;
        ranges << range;
    }
    for (const QString& range : ranges_among)
        QVERIFY2(ranges.contains(range), qPrintable(range + " not among " + ranges.join(", ")));
    QCOMPARE(whole, whole_requests);
}

// Every answer stops 100000 bytes in: a piece of 2 MiB would need 21 requests.
void TestDriveDownload::gives_up_on_piece_cut_too_often() {
    QTemporaryDir target_folder;
    QVERIFY(target_folder.isValid());

    const base::Result<void> downloaded = download_google_drive_file(
        server_->direct_link(QStringLiteral("flaky-pieces.zip&ranges=announce&cut=100000")),
        target_folder.filePath(QStringLiteral("Pack.zip")));

    QVERIFY2(!downloaded, "the download did not fail");
    QCOMPARE(downloaded.error().kind, base::FailureKind::download_cut_short);
    // Every attempt brings new bytes, yet that must not renew the allowance: six times 100000 is
    // 600000 of the piece's 2097152.
    QVERIFY2(downloaded.error().detail.contains(QStringLiteral("after 6 attempts")),
             qPrintable(downloaded.error().detail));
    QCOMPARE(entries_of(target_folder.path()), QStringList());
}

// The length announced is checked against the disk before any byte is kept.
void TestDriveDownload::refuses_file_larger_than_the_disk() {
    QTemporaryDir target_folder;
    QVERIFY(target_folder.isValid());
    int reports = 0;

    const base::Result<void> downloaded =
        download_google_drive_file(server_->direct_link(QStringLiteral("vast")),
                                   target_folder.filePath(QStringLiteral("Pack.zip")),
                                   [&reports](qint64, qint64) { ++reports; });

    QVERIFY2(!downloaded, "the download did not fail");
    const base::Failure& failure = downloaded.error();
    QCOMPARE(failure.kind, base::FailureKind::not_enough_space);
    // The folder is named here, not the target file as in the other refusals, because it is the
    // disk that falls short.
    QCOMPARE(failure.path, target_folder.path());
    // The cast comes first because shifting a plain int by 50 bits is undefined.
    QVERIFY(failure.number > (qint64(1) << 50));
    // Rounds up to whole units of 1048576 bytes: 1048576 gives 1 and 1048577 gives 2. Rounding
    // down would name less space than is needed.
    const QString megabytes_needed = QString::number((failure.number + (1 << 20) - 1) >> 20);
    QVERIFY2(failure.detail.contains(megabytes_needed + QStringLiteral(" MB are needed")),
             qPrintable(failure.detail));
    // No progress may be reported for a file that is refused before its bytes are kept.
    QCOMPARE(reports, 0);
    QCOMPARE(entries_of(target_folder.path()), QStringList());
}

void TestDriveDownload::waits_longer_before_each_resume() {
    using std::chrono::seconds;
    // The inner parentheses keep the commas between the braces from splitting the macro's
    // arguments. The default policy starts at one second and doubles, so the fifth wait is 1 * 2^4
    // = 16 seconds.
    QCOMPARE((QList<std::chrono::milliseconds>{
                 net::ResumePolicy{}.wait_before(1), net::ResumePolicy{}.wait_before(2),
                 net::ResumePolicy{}.wait_before(3), net::ResumePolicy{}.wait_before(4),
                 net::ResumePolicy{}.wait_before(5)}),
             (QList<std::chrono::milliseconds>{seconds(1), seconds(2), seconds(4), seconds(8),
                                               seconds(16)}));

    const net::ResumePolicy measurable{5, std::chrono::milliseconds(40)};
    net::set_resume_policy(measurable);
    // Runs on every way out, including the early return of a failed check; otherwise the tests
    // that follow would keep the longer waits.
    const auto restore = qScopeGuard([] { net::set_resume_policy(quick_resumes); });
    QTemporaryDir target_folder;
    QVERIFY(target_folder.isValid());
    const qsizetype requests_before = server_->requests().size();
    QElapsedTimer elapsed;
    elapsed.start();

    // Six attempts of 10000 bytes can't complete 102400, so the download runs through all five
    // waits before it fails.
    QVERIFY(!download_google_drive_file(server_->direct_link("flaky-small.zip&cut=10000&how=close"),
                                        target_folder.filePath(QStringLiteral("Pack.zip"))));

    // 40 + 80 + 160 + 320 + 640 ms between the six requests for the file.
    QVERIFY2(elapsed.elapsed() >= 1240, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(server_->requests().size() - requests_before, 7);
}

// Only the file's bytes count, not the pages before it; a resumed transfer
// goes on from where it stood; without an announced length the total stays
// unknown.
void TestDriveDownload::progress_follows_the_file_bytes_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("shared_name");
    // When false, each report must give -1 as the total.
    QTest::addColumn<bool>("length_announced");

    QTest::newRow("behind the virus-scan warning") << "warn-large.zip"
                                                   << "large.zip" << true;
    QTest::newRow("closed early twice, then resumed twice")
        << "flaky-large.zip&cut=5000000&how=close"
        << "large.zip" << true;
    QTest::newRow("no length announced") << "flaky-large.zip&length=none"
                                         << "large.zip" << false;
    // Several pieces arrive at once, so the bytes done have to be a sum over all of them for the
    // reports never to go back.
    QTest::newRow("in pieces") << "flaky-pieces.zip&ranges=announce&hold=0.2"
                               << "pieces.zip" << true;
}

void TestDriveDownload::progress_follows_the_file_bytes() {
    QFETCH(QString, id);
    QFETCH(QString, shared_name);
    QFETCH(bool, length_announced);

    QTemporaryDir target_folder;
    QVERIFY(target_folder.isValid());
    QList<QPair<qint64, qint64>> reports;
    const base::Result<void> downloaded =
        download_google_drive_file(server_->direct_link(id), target_folder.filePath("Pack.zip"),
                                   [&](qint64 done, qint64 total) {
                                       reports.append({done, total});
                                   });
    if (!downloaded)
        QFAIL(qPrintable(downloaded.error().detail));

    const qint64 size = QFileInfo(shared_folder_.filePath(shared_name)).size();
    const qint64 total = length_announced ? size : -1;
    QVERIFY(!reports.isEmpty());
    // Pairs are compared by bytes done first, then by total. With the total constant, this means
    // the count never drops, though it may repeat.
    QVERIFY(std::is_sorted(reports.begin(), reports.end()));
    QVERIFY(std::all_of(reports.begin(), reports.end(),
                        [&](const auto& report) { return report.second == total; }));
    QCOMPARE(reports.last().first, size);
}

// Supplies a main with a QCoreApplication and no window system. The .moc include after it is
// needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDriveDownload)
#include "test_drive_download.moc"
