/*
 * Exercises the HTTP functions of platform::net against a fake HTTPS server: plain HEAD and GET,
 * body caps, redirects, streaming into a sink, ranges and failures. One server and one file of
 * known bytes, both set up in initTestCase, serve nearly all tests. An answer with an error status
 * counts as a result; a base::Failure stands for a transfer that gave no usable answer, and
 * verify_failed checks its parts. Tests read the last entry of the server's log to see what was
 * really sent, so that check has to follow the request directly.
 */
#include "platform/base/operation_error.h"
#include "platform/net/http.h"
#include "tests/fixtures/fake_drive_server.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace platform;

namespace {

// Lets one test body run once for HEAD and once for GET through request() below.
enum class Method { head, get };

base::Result<net::Response> request(Method method, const QString& url) {
    return method == Method::head ? net::head(url) : net::get(url);
}

// Several TLS records' worth of bytes, none of them repeating in step with the pieces.
QByteArray shared_file_content() {
    QByteArray content;
    // The term i / 1024 shifts the pattern by one for each KiB: byte 0 is 0 and byte 1024 is (7168
    // + 1) % 256 = 1. A piece that is lost or repeated at a KiB border therefore shows up in a
    // comparison.
    for (int i = 0; i < 300 * 1024; ++i)
        content.append(static_cast<char>((i * 7 + i / 1024) % 256));
    return content;
}

// The expected answer of net::is_transient, spelled out so that calls to verify_failed can be read
// without a bare true or false.
enum class Retry { useless, may_help };

// What a request that should have been answered failed with, for the test's message.
QString failure_detail(const base::Result<net::Response>& result) {
    // Callers pass this as the message of a check that usually succeeds, so it must also cope with
    // a result that holds no error.
    return result ? QString() : result.error().detail;
}

// A failure has to name the address that was asked for, both in its url field and inside its
// detail text. After a redirect that is still the first address, not the one redirected to. A
// failed check here leaves this helper and not the calling test.
void verify_failed(const base::Result<net::Response>& result, const QString& url, Retry retry,
                   base::FailureKind kind) {
    // The status is read only if there is a response, since the message may be put together for a
    // proper failure too.
    QVERIFY2(!result, qPrintable(QStringLiteral("status %1").arg(result ? result->status : 0)));
    QCOMPARE(result.error().kind, kind);
    QCOMPARE(result.error().url, url);
    QVERIFY2(result.error().detail.contains(url), qPrintable(result.error().detail));
    QCOMPARE(net::is_transient(result.error()), retry == Retry::may_help);
}

} // namespace

Q_DECLARE_METATYPE(Method)
Q_DECLARE_METATYPE(Retry)

class TestHttp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt calls this after each test function and each of its rows.
    void cleanup();

    void answers_page_data();
    void answers_page();
    void follows_redirect_data();
    void follows_redirect();
    void error_statuses_are_answers_data();
    void error_statuses_are_answers();
    void refuses_plain_http_redirect_data();
    void refuses_plain_http_redirect();
    void caps_huge_body_data();
    void caps_huge_body();
    void body_exactly_at_cap_is_whole();
    void capped_file_is_asked_for_its_first_bytes_data();
    void capped_file_is_asked_for_its_first_bytes();
    void untrusted_certificate_fails_data();
    void untrusted_certificate_fails();
    void refused_connection_fails();
    void not_a_web_address_fails();
    void characters_outside_urls_are_percent_encoded();
    void stalled_transfer_is_aborted();
    void headers_are_the_final_answers();
    void streams_body_of_final_response();
    void sink_having_enough_ends_transfer();
    void sink_failure_leaves_get_streamed();
    void asks_for_the_rest_of_the_body_data();
    void asks_for_the_rest_of_the_body();
    void failure_tells_whether_retrying_may_help_data();
    void failure_tells_whether_retrying_may_help();

private:
    // Declared before server_ and so destroyed after it: the directory outlives the server that is
    // given its path.
    QTemporaryDir files_;
    QByteArray shared_content_;
    std::unique_ptr<FakeDriveServer> server_;
};

void TestHttp::initTestCase() {
    QVERIFY(files_.isValid());
    shared_content_ = shared_file_content();
    // The file is written and closed before the server starts, so its whole content is on disk
    // when the first request comes.
    QFile file(files_.filePath(QStringLiteral("shared.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(shared_content_), shared_content_.size());
    file.close();
    server_ = std::make_unique<FakeDriveServer>(files_.path());
    server_->export_environment();
}

void TestHttp::cleanup() {
    // Puts back the default limits even when the test that shortened them has failed halfway.
    net::set_limits(net::Limits{});
}

void TestHttp::answers_page_data() {
    QTest::addColumn<Method>("method");
    QTest::newRow("HEAD") << Method::head;
    QTest::newRow("GET") << Method::get;
}

void TestHttp::answers_page() {
    QFETCH(Method, method);
    const QString url = server_->direct_link(QStringLiteral("page"));
    const base::Result<net::Response> result = request(method, url);
    QVERIFY2(result, qPrintable(failure_detail(result)));
    const net::Response& response = *result;
    // The suffix L matches the type of status, as QCOMPARE wants the same type on both sides.
    QCOMPARE(response.status, 200L);
    QCOMPARE(response.content_type, QStringLiteral("text/html; charset=utf-8"));
    // Without a redirect the effective address is the one asked for.
    QCOMPARE(response.effective_url, url);
    QVERIFY(!response.body_capped);
    if (method == Method::head) {
        QVERIFY(response.body.isEmpty());
    } else {
        QVERIFY(response.body.contains("<a href=\"/file/d/page/view\">Pack.zip</a>"));
        QVERIFY(response.body.endsWith("</html>"));
        // The announced length has to match the bytes received when nothing was cut off.
        QCOMPARE(response.content_length, response.body.size());
    }
}

void TestHttp::follows_redirect_data() {
    // Takes over the HEAD and GET rows, since this test needs no other column.
    answers_page_data();
}

void TestHttp::follows_redirect() {
    QFETCH(Method, method);
    const base::Result<net::Response> result =
        request(method, server_->direct_link(QStringLiteral("redirect")));
    QVERIFY2(result, qPrintable(failure_detail(result)));
    QCOMPARE(result->status, 200L);
    // The effective address is where the redirect led, not the link that was requested.
    QCOMPARE(result->effective_url, server_->direct_link(QStringLiteral("page")));
    if (method == Method::get)
        QVERIFY(result->body.contains("Pack.zip"));
}

void TestHttp::error_statuses_are_answers_data() {
    QTest::addColumn<Method>("method");
    QTest::addColumn<QString>("id");
    QTest::addColumn<long>("status");
    QTest::newRow("HEAD missing") << Method::head << "missing" << 404L;
    QTest::newRow("GET missing") << Method::get << "missing" << 404L;
    QTest::newRow("HEAD forbidden") << Method::head << "forbidden" << 403L;
    QTest::newRow("GET forbidden") << Method::get << "forbidden" << 403L;
}

// A 404 or 403 comes back as a response with its status, so callers have to look at the status
// themselves; a result that is not a failure does not mean the file was found.
void TestHttp::error_statuses_are_answers() {
    QFETCH(Method, method);
    QFETCH(QString, id);
    QFETCH(long, status);
    const base::Result<net::Response> result = request(method, server_->direct_link(id));
    QVERIFY2(result, qPrintable(failure_detail(result)));
    QCOMPARE(result->status, status);
}

void TestHttp::refuses_plain_http_redirect_data() {
    answers_page_data();
}

void TestHttp::refuses_plain_http_redirect() {
    QFETCH(Method, method);
    const QString url = server_->direct_link(QStringLiteral("http-redirect"));
    const base::Result<net::Response> result = request(method, url);
    // Asking again would meet the same redirect, so retrying is expected to be useless.
    verify_failed(result, url, Retry::useless, base::FailureKind::insecure_address);
    // The plain address is never asked for: the last request is the redirect itself.
    QVERIFY(server_->requests().last().contains(QStringLiteral("id=http-redirect")));
}

void TestHttp::caps_huge_body_data() {
    // The caps are kept as qsizetype to compare directly with the size of the body, and are
    // converted to std::size_t for the call.
    QTest::addColumn<qsizetype>("cap");
    QTest::newRow("default cap") << qsizetype(net::default_body_cap);
    QTest::newRow("small cap") << qsizetype(1000);
}

void TestHttp::caps_huge_body() {
    QFETCH(qsizetype, cap);
    const base::Result<net::Response> result =
        net::get(server_->direct_link(QStringLiteral("huge")), static_cast<std::size_t>(cap));
    QVERIFY2(result, qPrintable(failure_detail(result)));
    QCOMPARE(result->status, 200L);
    QVERIFY(result->body_capped);
    // The body is cut at exactly the cap, not at the end of the piece in which the cap was passed.
    QCOMPARE(result->body.size(), cap);
    QVERIFY(result->body.startsWith("<a>Huge.zip</a>"));
    // The length reported is the full 64 MiB that the server announced, not the size of the part
    // that was kept.
    QCOMPARE(result->content_length, qint64(64) * 1024 * 1024);
}

void TestHttp::body_exactly_at_cap_is_whole() {
    const QString url = server_->direct_link(QStringLiteral("page"));
    const base::Result<net::Response> whole = net::get(url);
    QVERIFY2(whole, qPrintable(failure_detail(whole)));
    // The page's size is measured rather than written down, so the test stays right if the page
    // changes.
    const auto page_size = static_cast<std::size_t>(whole->body.size());

    const base::Result<net::Response> at_cap = net::get(url, page_size);
    QVERIFY2(at_cap, qPrintable(failure_detail(at_cap)));
    // A body that just fills the cap is complete and must not be reported as cut.
    QVERIFY(!at_cap->body_capped);
    QCOMPARE(at_cap->body, whole->body);

    // One byte less is the smallest cut there is: the flag is set and only the last byte is
    // missing.
    const base::Result<net::Response> one_short = net::get(url, page_size - 1);
    QVERIFY2(one_short, qPrintable(failure_detail(one_short)));
    QVERIFY(one_short->body_capped);
    QCOMPARE(one_short->body, whole->body.chopped(1));
}

// A file far larger than the cap: only its first bytes are asked for, so no
// more than the cap arrives, and the announced total still tells whether the
// body was cut.
void TestHttp::capped_file_is_asked_for_its_first_bytes_data() {
    QTest::addColumn<qsizetype>("cap");
    QTest::addColumn<bool>("capped");
    QTest::newRow("cap below the file's length") << qsizetype(100 * 1024) << true;
    // The file has 300 * 1024 = 307200 bytes. A cap of that size asks for bytes 0 to 307199, which
    // is all of it, so nothing counts as cut.
    QTest::newRow("cap at the file's length") << qsizetype(300 * 1024) << false;
    QTest::newRow("cap past the file's length") << qsizetype(400 * 1024) << false;
}

void TestHttp::capped_file_is_asked_for_its_first_bytes() {
    QFETCH(qsizetype, cap);
    QFETCH(bool, capped);
    const base::Result<net::Response> result = net::get(
        server_->direct_link(QStringLiteral("file-shared.bin")), static_cast<std::size_t>(cap));
    QVERIFY2(result, qPrintable(failure_detail(result)));
    // The answer is 206 in all three rows, even when the range covers the whole file or reaches
    // past its end.
    QCOMPARE(result->status, 206L);
    QCOMPARE(result->body_capped, capped);
    // left() returns the whole content when the cap is larger than the file, so one line serves
    // all rows.
    QCOMPARE(result->body, shared_content_.left(cap));
    // The last byte of a range is included, hence cap - 1: a cap of 102400 asks for 0-102399.
    QVERIFY(server_->requests().last().endsWith(QStringLiteral("Range=bytes=0-%1").arg(cap - 1)));
}

void TestHttp::untrusted_certificate_fails_data() {
    answers_page_data();
}

void TestHttp::untrusted_certificate_fails() {
    QFETCH(Method, method);
    // A server of its own, so that its request log starts out empty.
    FakeDriveServer untrusted({}, FakeDriveServer::Certificate::untrusted);
    const QString url = untrusted.direct_link(QStringLiteral("page"));
    verify_failed(request(method, url), url, Retry::useless, base::FailureKind::tls_refused);
    // The connection is given up over the certificate, before any request reaches the server.
    QVERIFY(untrusted.requests().isEmpty());
}

void TestHttp::refused_connection_fails() {
    QString url;
    {
        // The server stops at the end of this block, while the address declared outside it remains
        // for the requests below.
        FakeDriveServer stopped;
        url = stopped.direct_link(QStringLiteral("page"));
    }
    // A server that is down now may be up later, so this failure is one worth retrying.
    verify_failed(net::head(url), url, Retry::may_help, base::FailureKind::connection_failed);
    verify_failed(net::get(url), url, Retry::may_help, base::FailureKind::connection_failed);
}

void TestHttp::not_a_web_address_fails() {
    const QString text = QStringLiteral("Erreur : URL invalide");
    // The kind is the same as for a connection that breaks off, yet retrying is useless here. The
    // kind alone does not tell whether a failure is transient; net::is_transient has to be asked.
    verify_failed(net::head(text), text, Retry::useless, base::FailureKind::network_failure);
    verify_failed(net::get(text), text, Retry::useless, base::FailureKind::network_failure);
}

// A link pasted from a chat or a document can carry blanks and accented
// letters; they travel encoded, and what is already encoded stays as it is.
void TestHttp::characters_outside_urls_are_percent_encoded() {
    // The note is put in front of the other parameters, so the server still sees the id of an
    // existing page. "%25" stands for text that is already encoded: it must arrive unchanged and
    // not as "%2525".
    const QString url = server_->direct_link(QStringLiteral("page"))
                            .replace(QStringLiteral("/uc?"),
                                     QStringLiteral("/uc?note=Pack abîmé \"v2\" <x>&done=100%25&"));
    const base::Result<net::Response> result = net::get(url);
    QVERIFY2(result, qPrintable(failure_detail(result)));
    QCOMPARE(result->status, 200L);
    // The first three words of the log line are the marker, the method and the path. Cutting there
    // leaves out the range that a GET adds after them.
    QCOMPARE(server_->requests().last().section(u' ', 0, 2),
             QStringLiteral("REQUEST GET /uc?note=Pack%20ab%C3%AEm%C3%A9%20%22v2%22%20%3Cx%3E"
                            "&done=100%25&export=download&id=page"));
}

void TestHttp::stalled_transfer_is_aborted() {
    // Five seconds to connect and two without progress. cleanup() takes the limits back
    // afterwards.
    net::set_limits({std::chrono::seconds(5), std::chrono::seconds(2)});
    const QString url = server_->direct_link(QStringLiteral("stall"));
    // HEAD is answered in time because it has no body to wait for. This shows that the GET below
    // fails on the stalled body and not on the connection.
    const base::Result<net::Response> answered_head = net::head(url);
    QVERIFY2(answered_head, qPrintable(failure_detail(answered_head)));
    QCOMPARE(answered_head->status, 200L);
    verify_failed(net::get(url), url, Retry::may_help, base::FailureKind::server_too_slow);
}

void TestHttp::headers_are_the_final_answers() {
    // The redirect before it is an HTML page with a length of its own.
    const base::Result<net::Response> result =
        net::get(server_->direct_link(QStringLiteral("untyped-shared.bin")));
    QVERIFY2(result, qPrintable(failure_detail(result)));
    QCOMPARE(result->status, 206L); // its first MiB asked for, which is all of it
    // The final answer names no type, so the field is empty. Keeping the type of the redirect page
    // would wrongly make the file look like HTML.
    QCOMPARE(result->content_type, QString());
    QCOMPARE(result->content_length, shared_content_.size());
    // Compared inside QVERIFY so that a failure does not print the bytes.
    QVERIFY(result->body == shared_content_);
}

void TestHttp::streams_body_of_final_response() {
    QByteArray received;
    int pieces = 0;
    long status_seen = 0;
    // Starts at a value that no real length has, so a sink that was not called would be noticed.
    qint64 length_seen = -1;
    const base::Result<net::Response> result =
        net::get_streamed(server_->direct_link(QStringLiteral("file-shared.bin")),
                          [&](const char* data, std::size_t size, const net::Response& head) {
                              received.append(data, static_cast<qsizetype>(size));
                              ++pieces;
                              // The sink is given the response along with each piece, so it can
                              // already judge status and length while the body is still coming in.
                              status_seen = head.status;
                              length_seen = head.content_length;
                              return net::Wanted::more;
                          });
    QVERIFY2(result, qPrintable(failure_detail(result)));
    // Without a starting offset the whole file is asked for, so the status is 200 and not the 206
    // that net::get receives for this file.
    QCOMPARE(status_seen, 200L);
    QCOMPARE(length_seen, shared_content_.size());
    // More than one call shows that the body is handed on in parts and not collected first.
    QVERIFY(pieces > 1);
    QVERIFY(received == shared_content_); // not QCOMPARE: a 300 KiB dump helps no one
    // The bytes went to the sink, so the response does not hold them a second time.
    QVERIFY(result->body.isEmpty());
    QVERIFY(result->effective_url.endsWith(QStringLiteral("/download?id=shared.bin")));
}

// Having had enough is no failure: the answer so far is the answer.
void TestHttp::sink_having_enough_ends_transfer() {
    const QString url = server_->direct_link(QStringLiteral("file-shared.bin"));
    int pieces = 0;
    const base::Result<net::Response> result =
        net::get_streamed(url, [&](const char*, std::size_t, const net::Response&) {
            ++pieces;
            // Ends the transfer after the first piece.
            return net::Wanted::enough;
        });
    QVERIFY2(result, qPrintable(failure_detail(result)));
    QCOMPARE(result->status, 200L);
    // The length is that of the whole file, although only a part of it was received.
    QCOMPARE(result->content_length, shared_content_.size());
    // Once the sink has said that it has enough, it must not be called again.
    QCOMPARE(pieces, 1);
}

void TestHttp::sink_failure_leaves_get_streamed() {
    const QString url = server_->direct_link(QStringLiteral("file-shared.bin"));
    int pieces = 0;
    const base::Failure disk_full{.kind = base::FailureKind::file_not_written,
                                  .detail = QStringLiteral("Writing the test file failed.")};
    // The return type is written out because the body returns a base::Failure. Without it the
    // lambda would be deduced to return that type and not a Result.
    const auto failing_sink = [&](const char*, std::size_t,
                                  const net::Response&) -> base::Result<net::Wanted> {
        ++pieces;
        return disk_full;
    };
    const base::Result<net::Response> result = net::get_streamed(url, failing_sink);
    QVERIFY2(!result, "the transfer did not fail");
    // The sink's failure comes back with its own kind and text, not wrapped in a network failure,
    // so the caller learns that writing was the problem.
    QCOMPARE(result.error().kind, disk_full.kind);
    QCOMPARE(result.error().detail, disk_full.detail);
    // Downloading again would not help when the bytes cannot be written.
    QVERIFY(!net::is_transient(result.error()));
    QCOMPARE(pieces, 1);
}

void TestHttp::asks_for_the_rest_of_the_body_data() {
    QTest::addColumn<QString>("server_range");
    QTest::addColumn<long>("status");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("total");
    // Offset in the shared file at which the received bytes should begin.
    QTest::addColumn<qint64>("body_from");

    const qint64 size = shared_content_.size();
    QTest::newRow("range honoured") << "honour" << 206L << qint64(1000) << size << qint64(1000);
    // The server sends bytes from 500 on although 1000 was asked for. That is no failure: the
    // response reports the real start, and the caller has to compare it before appending.
    QTest::newRow("range from elsewhere")
        << "wrong-start" << 206L << qint64(500) << size << qint64(500);
    // A total one byte off suggests that the file is not the one begun earlier. It too is only
    // reported, through range_total.
    QTest::newRow("range of another total")
        << "other-total" << 206L << qint64(1000) << size + 1 << qint64(1000);
    // A server that ignores the range answers 200 with the file from its first byte. Both range
    // fields are then -1, and the caller has to start over.
    QTest::newRow("range ignored") << "ignore" << 200L << qint64(-1) << qint64(-1) << qint64(0);
}

void TestHttp::asks_for_the_rest_of_the_body() {
    QFETCH(QString, server_range);
    QFETCH(long, status);
    QFETCH(qint64, first);
    QFETCH(qint64, total);
    QFETCH(qint64, body_from);

    const QString path = QStringLiteral("/download-flaky?id=shared.bin&range=") + server_range;
    QByteArray received;
    const base::Result<net::Response> result = net::get_streamed(
        QStringLiteral("https://") + server_->host() + path,
        [&](const char* data, std::size_t size, const net::Response&) {
            received.append(data, static_cast<qsizetype>(size));
            return net::Wanted::more;
        },
        1000);

    QVERIFY2(result, qPrintable(failure_detail(result)));
    QCOMPARE(result->status, status);
    QCOMPARE(result->range_first, first);
    QCOMPARE(result->range_total, total);
    // mid(body_from) is the expected content from that offset on: byte 1000, 500 or 0 depending on
    // the row.
    QVERIFY(received.startsWith(shared_content_.mid(body_from)));
    // The range has no end, so everything from byte 1000 on is asked for.
    QCOMPARE(server_->requests().last(),
             QStringLiteral("REQUEST GET %1 Range=bytes=1000-").arg(path));
}

void TestHttp::failure_tells_whether_retrying_may_help_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<Retry>("retry");
    QTest::addColumn<base::FailureKind>("kind");

    // The server stops after 100000 of the 307200 bytes. A new attempt may get further, so both
    // ways of breaking off count as transient.
    QTest::newRow("connection closed before the announced length")
        << "flaky-shared.bin&cut=100000&how=close" << Retry::may_help
        << base::FailureKind::network_failure;
    QTest::newRow("connection reset") << "flaky-shared.bin&cut=100000&how=reset" << Retry::may_help
                                      << base::FailureKind::network_failure;
    // Following the same redirects again leads round the same loop, so a retry cannot help.
    QTest::newRow("redirect loop")
        << "redirect-loop" << Retry::useless << base::FailureKind::too_many_redirects;
}

void TestHttp::failure_tells_whether_retrying_may_help() {
    QFETCH(QString, id);
    QFETCH(Retry, retry);
    QFETCH(base::FailureKind, kind);
    const QString url = server_->direct_link(id);
    qint64 received = 0;
    const base::Result<net::Response> result =
        net::get_streamed(url, [&](const char*, std::size_t size, const net::Response&) {
            received += static_cast<qint64>(size);
            return net::Wanted::more;
        });
    verify_failed(result, url, retry, kind);
    // The bytes that arrived before the break must all have reached the sink, since a caller could
    // resume from that point. The redirect loop delivers no file, so it is left out.
    if (retry == Retry::may_help)
        QCOMPARE(received, qint64(100000));
}

// The tests run under a QCoreApplication and need no display.
QTEST_GUILESS_MAIN(TestHttp)
#include "test_http.moc"
