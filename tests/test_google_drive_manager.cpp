/*
 * Runs GoogleDriveManager's functions on literal link texts and on links to fake HTTPS servers,
 * and compares their results, console output and requests with expected ones. Classification and
 * conversion are checked on text alone, while the link checks go through a real exchange with a
 * server. The servers are started once in initTestCase and shared by the later slots, so a slot
 * that looks at the request log counts from its length at the start. The Drive host comes from an
 * environment variable, which HostSetting changes for one scope at a time.
 */
#include "drive_links/google_drive_manager.h"
#include "platform/net/http.h"
#include "tests/fixtures/console_capture.h"
#include "tests/fixtures/fake_drive_server.h"

#include <QtTest>

#include <memory>
#include <optional>

using namespace drive_links;
using namespace platform;

namespace {

const QString drive = QStringLiteral("https://drive.google.com");
// Environment variable that GoogleDriveManager::host() takes its value from. With it unset or
// empty, host() gives "drive.google.com".
constexpr const char* host_variable = "MODPACK_INSTALLER_DRIVE_HOST";

// The identifier is appended as it stands, without percent-encoding. direct_link("A#b&c d")
// therefore ends in "id=A#b&c d", which is the form the conversion is expected to return.
QString direct_link(const QString& identifier) {
    return drive + QStringLiteral("/uc?export=download&id=") + identifier;
}

// Sets the Drive host for one scope and puts the previous setting back.
class HostSetting {
public:
    // The old value is read in the initializers, which run before the body overwrites the
    // variable. Reading it in the body after qputenv would save the new host instead.
    explicit HostSetting(const QString& host)
        : had_value_(qEnvironmentVariableIsSet(host_variable)), previous_(qgetenv(host_variable)) {
        qputenv(host_variable, host.toUtf8());
    }
    ~HostSetting() {
        // qgetenv returns an empty array both for an unset variable and for an empty one, so
        // had_value_ decides whether to write the old value back or remove the variable.
        if (had_value_)
            qputenv(host_variable, previous_);
        else
            qunsetenv(host_variable);
    }
    // A copy would restore the variable a second time when it dies, and could undo a setting made
    // in the meantime.
    HostSetting(const HostSetting&) = delete;
    HostSetting& operator=(const HostSetting&) = delete;

private:
    bool had_value_;
    QByteArray previous_;
};

// What one link check returned and printed. A name without a value means the check failed, while
// an empty name is a result of its own, as for a missing file or an empty link.
struct CheckOutcome {
    std::optional<QString> name;
    QStringList lines;
};

// The capture has to exist before the check starts printing. Its lines are copied into the result
// before it is destroyed at the end of the function.
CheckOutcome check_capturing_console(const QString& url) {
    ConsoleCapture capture;
    const std::optional<QString> name = GoogleDriveManager::check_google_drive_link(url);
    return {name, capture.lines()};
}

const QString unexpected = QStringLiteral("Erreur inattendue : ");

// An expected line that is exactly "Erreur inattendue : " stands for that
// prefix followed by some description of the error.
void compare_lines(const QStringList& actual, const QStringList& expected) {
    // A failing QCOMPARE returns from this function, so actual[i] below is not reached when the
    // lists differ in length. It does not return from the calling test, which is why callers make
    // this their last step.
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // The whole expected line has to equal the prefix for the loose comparison. "Erreur
        // inattendue : 403" is longer, so it is compared exactly.
        if (expected[i] == unexpected) {
            QVERIFY2(actual[i].startsWith(unexpected) && actual[i].size() > unexpected.size(),
                     qPrintable(actual[i]));
        } else {
            QCOMPARE(actual[i], expected[i]);
        }
    }
}

} // namespace

class TestGoogleDriveManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void classify_and_convert_data();
    void classify_and_convert();
    void configured_host_is_read_at_each_call();
    void check_data();
    void check();
    void check_sends_get_only_after_200_data();
    void check_sends_get_only_after_200();
    void check_of_a_text_that_is_no_web_address_data();
    void check_of_a_text_that_is_no_web_address();

private:
    // Both servers are created in initTestCase, before Qt asks for test data, so data functions
    // can already build links from them.
    std::unique_ptr<FakeDriveServer> server_;
    std::unique_ptr<FakeDriveServer> untrusted_server_;
    // Link to a server that has already stopped, for the refused connection.
    QString refused_link_;
};

void TestGoogleDriveManager::initTestCase() {
    // The stall limit decides how long the "body stalls" row waits before it fails, so it is kept
    // at two seconds.
    net::set_limits(
        {.connect_timeout = std::chrono::seconds(5), .stall_timeout = std::chrono::seconds(2)});
    // The temporary server is destroyed at the end of this statement. The link text outlives it
    // and names a port where that server no longer listens.
    refused_link_ = FakeDriveServer().direct_link(QStringLiteral("page"));
    untrusted_server_ =
        std::make_unique<FakeDriveServer>(QString(), FakeDriveServer::Certificate::untrusted);
    server_ = std::make_unique<FakeDriveServer>();
    // OpenSSL reads its trusted certificates from the file named here. The second server is
    // expected to be refused even with this file in place.
    qputenv("SSL_CERT_FILE", FakeDriveServer::ca_file().toLocal8Bit());
    // The link-shape tests run against the real service's host.
    qunsetenv(host_variable);
}

// Kind and conversion are independent of each other: a link can be "share" and still convert to
// invalid_url, or be "other" and still give a direct link. Each row therefore states both.
void TestGoogleDriveManager::classify_and_convert_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("conversion");

    const QString invalid = GoogleDriveManager::invalid_url;

    QTest::newRow("sharing link with view and query") << drive + "/file/d/ABC/view?usp=sharing"
                                                      << "share" << direct_link("ABC");
    // A question mark ends the identifier just as a slash does: "ABC?usp=sharing" gives "ABC".
    QTest::newRow("identifier ends at a question mark") << drive + "/file/d/ABC?usp=sharing"
                                                        << "share" << direct_link("ABC");
    QTest::newRow("identifier runs to the end") << drive + "/file/d/ABC"
                                                << "share" << direct_link("ABC");
    QTest::newRow("number sign, ampersand and blank belong to the identifier")
        << drive + "/file/d/A#b&c d/view"
        << "share" << direct_link("A#b&c d");
    // An empty identifier counts as none. The next two rows reach the same result with a slash or
    // a question mark straight after "/d/".
    QTest::newRow("nothing after /d/") << drive + "/file/d/"
                                       << "share" << invalid;
    QTest::newRow("slash after /d/") << drive + "/file/d//view"
                                     << "share" << invalid;
    QTest::newRow("question mark after /d/") << drive + "/file/d/?usp=sharing"
                                             << "share" << invalid;
    // The first "/d/" is followed by a question mark and so holds no identifier. The search goes
    // on to the second one and finds "XYZ".
    QTest::newRow("a later /d/ holds the identifier") << drive + "/file/d/?x=/d/XYZ/view"
                                                      << "share" << direct_link("XYZ");
    // This form is recognised as a sharing link, but it has no "/d/" to take an identifier from,
    // so the conversion fails.
    QTest::newRow("open?id= form") << drive + "/open?id=ABC"
                                   << "share" << invalid;
    QTest::newRow("drive/folders/ form") << drive + "/drive/folders/ABC"
                                         << "share" << invalid;
    QTest::newRow("folderview?id= form") << drive + "/folderview?id=ABC&usp=sharing"
                                         << "share" << invalid;
    // The conversion looks for "/d/" anywhere in the text, the query included, so it returns
    // "LATER" and not the "X" after "id=".
    QTest::newRow("open?id= form with a later /d/") << drive + "/open?id=X&next=/d/LATER"
                                                    << "share" << direct_link("LATER");
    // A direct link contains no "/d/", so converting it a second time gives invalid_url and not
    // the same link.
    QTest::newRow("direct link") << direct_link("ABC") << "direct" << invalid;
    QTest::newRow("direct link with more after it") << direct_link("ABC") + "&confirm=t"
                                                    << "direct" << invalid;
    // The kind depends on the https scheme, while the conversion looks neither at the scheme nor
    // at the host.
    QTest::newRow("plain http") << "http://drive.google.com/file/d/ABC/view"
                                << "other" << direct_link("ABC");
    // The kind is matched from the first character on, without trimming.
    QTest::newRow("leading blank") << " " + drive + "/file/d/ABC/view"
                                   << "other" << direct_link("ABC");
    QTest::newRow("empty text") << ""
                                << "other" << invalid;
    QTest::newRow("uppercase scheme") << "HTTPS://drive.google.com/file/d/ABC"
                                      << "other" << direct_link("ABC");
    // "/D/" in upper case is not taken for "/d/", so this link fails in the conversion too.
    QTest::newRow("uppercase path") << drive + "/File/D/ABC"
                                    << "other" << invalid;
    // The dots of the host stand for themselves. In a pattern with unescaped dots,
    // "drivexgoogle.com" would match as well.
    QTest::newRow("dot of the host replaced") << "https://drivexgoogle.com/file/d/ABC/view"
                                              << "other" << direct_link("ABC");
    // The host must end where the path begins, or a longer host name starting with the same text
    // would count as Drive.
    QTest::newRow("host as a prefix of another host")
        << "https://drive.google.com.example.org/file/d/ABC"
        << "other" << direct_link("ABC");
    QTest::newRow("another host") << "https://docs.google.com/uc?export=download&id=ABC"
                                  << "other" << invalid;
    QTest::newRow("host alone") << drive + "/"
                                << "other" << invalid;
}

void TestGoogleDriveManager::classify_and_convert() {
    QFETCH(QString, text);
    QFETCH(QString, kind);
    QFETCH(QString, conversion);

    QCOMPARE(GoogleDriveManager::classify_google_drive_link(text), kind);
    QCOMPARE(GoogleDriveManager::convert_to_direct_download_link(text), conversion);
}

void TestGoogleDriveManager::configured_host_is_read_at_each_call() {
    const QString local = QStringLiteral("https://127.0.0.1:8443");
    {
        // The inner scope ends before the checks on the default host, so the destructor has put
        // the variable back by then.
        const HostSetting setting(QStringLiteral("127.0.0.1:8443"));
        QCOMPARE(GoogleDriveManager::host(), "127.0.0.1:8443");
        QCOMPARE(GoogleDriveManager::classify_google_drive_link(local + "/file/d/ABC/view"),
                 "share");
        QCOMPARE(GoogleDriveManager::classify_google_drive_link(local + "/uc?export=download&id=A"),
                 "direct");
        QCOMPARE(
            GoogleDriveManager::classify_google_drive_link("https://127x0.0.1:8443/file/d/ABC"),
            "other");
        // With another host configured, a link to the real Drive host is no longer a sharing link.
        QCOMPARE(GoogleDriveManager::classify_google_drive_link(drive + "/file/d/ABC"), "other");
        QCOMPARE(GoogleDriveManager::convert_to_direct_download_link(drive + "/file/d/ABC/view"),
                 local + "/uc?export=download&id=ABC");
    }
    QCOMPARE(GoogleDriveManager::host(), "drive.google.com");
    QCOMPARE(GoogleDriveManager::classify_google_drive_link(local + "/file/d/ABC/view"), "other");
    // A variable that is set but empty counts as not set, and the default host applies.
    const HostSetting empty_setting(QString{});
    QCOMPARE(GoogleDriveManager::host(), "drive.google.com");
}

// Each row gives a link, the name the check should return and the console lines it should print.
void TestGoogleDriveManager::check_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::addColumn<QStringList>("lines");

    // Passing u"" gives an optional that holds an empty text, which is a different expectation
    // from no_value below.
    const auto name = [](const char16_t* value) {
        return std::optional<QString>(QString::fromUtf16(value));
    };
    const std::optional<QString> no_value;
    const QStringList exists{QStringLiteral("Le fichier existe.")};
    const auto link = [this](const char* id) { return server_->direct_link(QLatin1String(id)); };

    QTest::newRow("page") << link("page") << name(u"Pack.zip") << exists;
    // Needed while the next row is built, since the conversion writes the configured host into the
    // link. It is undone when this function returns, so check() runs without it.
    const HostSetting local_host(server_->host());
    QTest::newRow("converted sharing link")
        << GoogleDriveManager::convert_to_direct_download_link(server_->share_link("page"))
        << name(u"Pack.zip") << exists;
    QTest::newRow("blanks and markup in the name")
        << link("spaced") << name(u" Pack v2.zip ") << exists;
    QTest::newRow("redirect to a page") << link("redirect") << name(u"Pack.zip") << exists;
    QTest::newRow("windows-1252 page served as utf-8")
        << link("cp1252") << name(u"Modpack été.zip") << exists;
    // The first link on the page counts even when it is empty. The result is an empty name, not
    // the fallback name of the next row.
    QTest::newRow("empty first link") << link("empty-a") << name(u"") << exists;
    // A body without any link yields a fixed fallback name, as do headers that name no file.
    QTest::newRow("archive body") << link("binary") << name(u"Instance de Google Drive.zip")
                                  << exists;
    QTest::newRow("file named by its headers, extended form first")
        << link("attached-extended") << name(u"Pack été.zip") << exists;
    // The quotation marks and the semicolon belong to the name, so a semicolon inside quotes must
    // not end it.
    QTest::newRow("file named by its headers, quoted")
        << link("attached-quoted") << name(u"Pack \"v3\"; final.zip") << exists;
    QTest::newRow("file named by its headers, bare")
        << link("attached-token") << name(u"Pack.zip") << exists;
    QTest::newRow("file whose headers name nothing")
        << link("attached-nameless") << name(u"Instance de Google Drive.zip") << exists;
    QTest::newRow("huge page") << link("huge") << name(u"Huge.zip") << exists;
    QTest::newRow("missing file") << link("missing") << name(u"")
                                  << QStringList{QStringLiteral("Le fichier n'existe pas.")};
    // A status other than 200 and 404 is printed as a number after the prefix. The name is empty
    // but has a value, unlike after a failed transfer.
    QTest::newRow("forbidden") << link("forbidden") << name(u"")
                               << QStringList{QStringLiteral("Erreur inattendue : 403")};
    // The status of the HEAD request decides whether the file exists. The name is then read from
    // the GET answer whatever its status.
    QTest::newRow("status of the GET not looked at")
        << link("gone-on-get") << name(u"Pack.zip") << exists;
    QTest::newRow("redirect to plain http")
        << link("http-redirect") << no_value << QStringList{unexpected};
    // The HEAD request succeeds and prints that the file exists before the GET body stalls, so two
    // lines are expected and no name.
    QTest::newRow("body stalls") << link("stall") << no_value << exists + QStringList{unexpected};
    QTest::newRow("untrusted certificate") << untrusted_server_->direct_link(QStringLiteral("page"))
                                           << no_value << QStringList{unexpected};
    QTest::newRow("connection refused") << refused_link_ << no_value << QStringList{unexpected};
}

void TestGoogleDriveManager::check() {
    QFETCH(QString, url);
    QFETCH(std::optional<QString>, expected);
    QFETCH(QStringList, lines);

    const CheckOutcome outcome = check_capturing_console(url);

    // Compared first because a mismatch ends the test here, so the dereference below does not
    // touch an empty optional.
    QCOMPARE(outcome.name.has_value(), expected.has_value());
    if (expected)
        QCOMPARE(*outcome.name, *expected);
    compare_lines(outcome.lines, lines);
}

void TestGoogleDriveManager::check_sends_get_only_after_200_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("methods");

    QTest::newRow("200") << "page" << QStringList{"HEAD", "GET"};
    QTest::newRow("404") << "missing" << QStringList{"HEAD"};
    QTest::newRow("403") << "forbidden" << QStringList{"HEAD"};
}

void TestGoogleDriveManager::check_sends_get_only_after_200() {
    QFETCH(QString, id);
    QFETCH(QStringList, methods);

    // The log of the shared server still holds the requests of earlier rows, so only what comes
    // after this point is compared.
    const qsizetype earlier = server_->requests().size();
    check_capturing_console(server_->direct_link(id));

    // The GET asks for no more of the body than the name could be found in.
    QStringList expected;
    // Only GET carries a range. 1 MiB is 1048576 bytes and counting starts at 0, so the last byte
    // asked for is 1048575.
    for (const QString& method : methods)
        expected << QStringLiteral("REQUEST %1 /uc?export=download&id=%2").arg(method, id) +
                        (method == u"GET" ? QStringLiteral(" Range=bytes=0-1048575") : QString());
    QCOMPARE(server_->requests().mid(earlier), expected);
}

void TestGoogleDriveManager::check_of_a_text_that_is_no_web_address_data() {
    QTest::addColumn<QString>("text");

    // The conversion returns this text in place of a link, so a caller may pass it straight on to
    // the check.
    QTest::newRow("conversion error") << GoogleDriveManager::invalid_url;
    QTest::newRow("empty") << QString();
    QTest::newRow("bare host and path") << server_->host() + "/uc?export=download&id=page";
    QTest::newRow("other scheme") << "ftp://" + server_->host() + "/uc?export=download&id=page";
}

void TestGoogleDriveManager::check_of_a_text_that_is_no_web_address() {
    QFETCH(QString, text);

    const qsizetype earlier = server_->requests().size();
    const CheckOutcome outcome = check_capturing_console(text);

    // An address that cannot be used gives no value, the same outcome as a failed transfer.
    QVERIFY(!outcome.name.has_value());
    QCOMPARE(server_->requests().size(), earlier);
    compare_lines(outcome.lines, {unexpected});
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestGoogleDriveManager)
#include "test_google_drive_manager.moc"
