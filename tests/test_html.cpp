/*
 * Feeds small HTML documents and raw bytes to html::first_link_text and compares the text of the
 * first link with the expected one. Each row holds a document and an optional text: no value means
 * that no link was found, an empty text that the first link has none. The rows cover broken
 * markup, character encodings and input that is not HTML.
 */
#include "platform/html/html.h"

#include <QtTest>

#include <optional>

using namespace platform;

namespace {

// Bytes 0..255 over and over: NULs, control and high bytes, and never "<a".
QByteArray archive_like_bytes() {
    QByteArray bytes("PK\x03\x04", 4);
    // 4096 bytes make 16 rounds of 0 to 255. Within them "<" (0x3C) is followed by "=" (0x3D), so
    // no link tag can appear by accident.
    for (int i = 0; i < 4096; ++i)
        bytes.append(static_cast<char>(i % 256));
    return bytes;
}

} // namespace

class TestHtml : public QObject {
    Q_OBJECT

private slots:
    void first_link_text_data();
    void first_link_text();
};

void TestHtml::first_link_text_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<std::optional<QString>>("expected");

    // u"" becomes an optional holding an empty text, which keeps it apart from none below.
    const auto text = [](const char16_t* value) {
        return std::optional<QString>(QString::fromUtf16(value));
    };
    const std::optional<QString> none;

    QTest::newRow("first of two")
        << QByteArray(
               "<html><body><p>Intro</p><a href=\"/x\">Pack.zip</a><a>Other.zip</a></body></html>")
        << text(u"Pack.zip");
    // The text of nested elements is joined in document order, and blanks at both ends stay: "
    // Pack ", "v2" and ".zip " give " Pack v2.zip ".
    QTest::newRow("nested markup, untrimmed")
        << QByteArray("<div><a href=x> Pack <b>v2</b>.zip </a></div>") << text(u" Pack v2.zip ");
    QTest::newRow("line breaks and tabs kept")
        << QByteArray("<a>\n  Pack.zip\t</a>") << text(u"\n  Pack.zip\t");
    QTest::newRow("comment inside the link")
        << QByteArray("<a>Pack<!-- v2 -->.zip</a>") << text(u"Pack.zip");
    QTest::newRow("entities") << QByteArray("<a>Tom &amp; Jerry&#39;s &eacute;t&#xE9;.zip</a>")
                              << text(u"Tom & Jerry's été.zip");
    // Without an end tag the link's text runs to the end of the document.
    QTest::newRow("unclosed link") << QByteArray("<div><a href=x>Pack.zip") << text(u"Pack.zip");
    QTest::newRow("stray end tags and bad attributes")
        << QByteArray("</b></i><p class=x><a href=x title='it>s' =junk>Pack.zip</p></td></table>")
        << text(u"Pack.zip");
    QTest::newRow("uppercase tag")
        << QByteArray("<BODY><A HREF=\"x\">Pack.zip</A></BODY>") << text(u"Pack.zip");
    // The whole tag name has to be "a"; comparing its first letter would pick "abbr".
    QTest::newRow("names that only start with a")
        << QByteArray("<abbr>No</abbr><address>No</address><a>Pack.zip</a>") << text(u"Pack.zip");
    QTest::newRow("link in a comment or a script is no link")
        << QByteArray("<!-- <a>Hidden</a> --><script>var s = '<a>Hidden</a>';</script>"
                      "<a>Shown.zip</a>")
        << text(u"Shown.zip");
    QTest::newRow("windows-1252 by meta charset")
        << QByteArray("<html><head><meta charset=\"windows-1252\"></head>"
                      "<body><a>Modpack \xe9t\xe9.zip</a></body></html>")
        << text(u"Modpack été.zip");
    // 0x80 is the euro sign only in windows-1252, not in ISO-8859-1.
    QTest::newRow("windows-1252 by http-equiv")
        << QByteArray("<html><head><meta http-equiv=\"Content-Type\" "
                      "content=\"text/html; charset=windows-1252\"></head>"
                      "<body><a>Caf\xe9 \x80.zip</a></body></html>")
        << text(u"Café €.zip");
    // In UTF-8 the bytes C3 A9 are "é" and E2 82 AC are "€". Read as windows-1252 they would come
    // out as five separate characters.
    QTest::newRow("utf-8 by meta charset")
        << QByteArray("<meta charset=\"utf-8\"><a>Modpack \xc3\xa9t\xc3\xa9 \xe2\x82\xac.zip</a>")
        << text(u"Modpack été €.zip");
    QTest::newRow("undeclared utf-8")
        << QByteArray("<a>Modpack \xc3\xa9t\xc3\xa9.zip</a>") << text(u"Modpack été.zip");
    // A lone E9 followed by "t" is not valid UTF-8, which is what sets off the fallback.
    QTest::newRow("undeclared and not utf-8 falls back to latin-1")
        << QByteArray("<a>Modpack \xe9t\xe9.zip</a>") << text(u"Modpack été.zip");
    // The search stops at the first link, empty or not, and does not go on to one with text.
    QTest::newRow("empty first link, later one with text")
        << QByteArray("<a href=\"x\"></a><a>Later.zip</a>") << text(u"");
    QTest::newRow("link holding only an image")
        << QByteArray("<a href=\"x\"><img src=\"i.png\" alt=\"Pack\"></a>") << text(u"");
    QTest::newRow("no link") << QByteArray("<html><body><p>Nothing here</p></body></html>") << none;
    QTest::newRow("empty document") << QByteArray() << none;
    QTest::newRow("archive bytes") << archive_like_bytes() << none;
    // The length is passed because the constructor would otherwise stop at the first NUL and leave
    // the link out of the document.
    QTest::newRow("link after embedded NULs")
        << QByteArray("PK\x03\x04\0\0\0\xff<a>Inside.zip</a>", 24) << text(u"Inside.zip");
}

void TestHtml::first_link_text() {
    QFETCH(QByteArray, document);
    QFETCH(std::optional<QString>, expected);

    const std::optional<QString> actual = html::first_link_text(document);
    // A mismatch ends the test here, before the dereference below could meet an empty optional.
    QCOMPARE(actual.has_value(), expected.has_value());
    if (expected)
        QCOMPARE(*actual, *expected);
}

// No application object is created; these tests only call a function on bytes in memory.
QTEST_APPLESS_MAIN(TestHtml)
#include "test_html.moc"
