#include "drive_download.h"
#include "fake_drive_server.h"
#include "operation_error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QByteArray patterned_bytes(qsizetype size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = static_cast<quint32>(seed);
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

bool write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries_of(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

} // namespace

class TestDriveDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void saves_shared_file_data();
    void saves_shared_file();
    void refusal_leaves_no_file_data();
    void refusal_leaves_no_file();

private:
    QTemporaryDir shared_folder_;
    std::unique_ptr<FakeDriveServer> server_;
};

void TestDriveDownload::initTestCase() {
    QVERIFY(shared_folder_.isValid());
    QVERIFY(write_file(shared_folder_.filePath("small.zip"), patterned_bytes(100 * 1024, 1)));
    QVERIFY(write_file(shared_folder_.filePath("large.zip"),
                       patterned_bytes(12 * 1024 * 1024 + 17, 2)));
    // Shorter than what the downloader looks at to tell a page from a file.
    QVERIFY(write_file(shared_folder_.filePath("tiny.zip"), "PK\x05\x06 an empty archive"));
    QVERIFY(write_file(shared_folder_.filePath("notice.html"),
                       "\xEF\xBB\xBF\n  <!DOCTYPE html><html><head><title>Notice</title></head>"
                       "<body><p>Come back later.</p></body></html>"));
    server_ = std::make_unique<FakeDriveServer>(shared_folder_.path());
    server_->export_environment();
}

void TestDriveDownload::saves_shared_file_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("shared_name");
    QTest::addColumn<bool>("older_file_in_place");
    QTest::addColumn<QStringList>("paths_asked");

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
    const QString native_target = target_folder.filePath(QStringLiteral("Pack.zip"));
    if (older_file_in_place)
        QVERIFY(write_file(native_target, QByteArrayLiteral("an older download")));
    const qsizetype requests_before = server_->requests().size();

    try {
        download_google_drive_file(server_->direct_link(id), target);
    } catch (const OperationError& error) {
        QFAIL(qPrintable(error.reason()));
    }

    QCOMPARE(entries_of(target_folder.path()), QStringList{QStringLiteral("Pack.zip")});
    QVERIFY(read_file(native_target) == read_file(shared_folder_.filePath(shared_name)));
    QStringList asked;
    for (const QString& line : server_->requests().mid(requests_before))
        asked << line.section(QLatin1Char(' '), 2);
    QCOMPARE(asked, paths_asked);
}

void TestDriveDownload::refusal_leaves_no_file_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("requests_made");

    QTest::newRow("missing file")
        << "missing"
        << "The service answered with status 404: Sorry, the file you have requested does "
           "not exist."
        << 1;
    QTest::newRow("forbidden") << "forbidden"
                               << "The service answered with status 403." << 1;
    QTest::newRow("quota exceeded")
        << "quota-large.zip"
        << "The service says: Too many users have viewed or downloaded this file recently. "
           "Please try accessing the file again later."
        << 1;
    QTest::newRow("sign-in page")
        << "signin-large.zip"
        << "The service answered with a web page instead of the file (\"Sign in - Google "
           "Accounts\" at https://"
        << 2;
    QTest::newRow("endless virus-scan warning")
        << "warnloop-large.zip"
        << "The service still asked to confirm the download after 2 confirmations." << 3;
    QTest::newRow("page without a content type")
        << "untyped-notice.html"
        << "The service answered with a web page instead of the file (\"Notice\" at https://" << 2;
    QTest::newRow("body cut short") << "short-large.zip"
                                    << "1000 bytes remaining" << 2;
    QTest::newRow("shared file gone after the redirect")
        << "file-gone.zip"
        << "The service answered with status 404: Sorry, the file you have requested does "
           "not exist."
        << 2;
}

void TestDriveDownload::refusal_leaves_no_file() {
    QFETCH(QString, id);
    QFETCH(QString, reason);
    QFETCH(int, requests_made);

    QTemporaryDir target_folder;
    QVERIFY(target_folder.isValid());
    const QString target = target_folder.filePath(QStringLiteral("Pack.zip"));
    const QString link = server_->direct_link(id);
    const qsizetype requests_before = server_->requests().size();

    QString failure;
    try {
        download_google_drive_file(link, target);
    } catch (const OperationError& error) {
        failure = error.reason();
    }

    QVERIFY2(failure.contains(reason), qPrintable(failure));
    QVERIFY2(failure.startsWith(QStringLiteral("Downloading %1 to %2 failed.").arg(link, target)),
             qPrintable(failure));
    QCOMPARE(entries_of(target_folder.path()), QStringList());
    QCOMPARE(server_->requests().size() - requests_before, requests_made);
}

QTEST_GUILESS_MAIN(TestDriveDownload)
#include "test_drive_download.moc"
