/*
 * Checks the HTML functions that pick single parts out of a page: a form with its hidden fields,
 * the text of an element by its class, and the page title. The first two run over rows of
 * documents, the title on two literals. Missing forms and elements are told apart from empty ones
 * by an optional, while a missing title is simply an empty text.
 */
#include "platform/html/html.h"

#include <QTest>

#include <optional>

using namespace platform;

class TestHtmlForms : public QObject {
    Q_OBJECT

private slots:
    void form_with_id_data();
    void form_with_id();
    void text_of_first_with_class_data();
    void text_of_first_with_class();
    void title_text();
};

void TestHtmlForms::form_with_id_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("fields"); // "name=value", in order

    // Of the eight inputs, the submit button, the text field and the hidden one without a name are
    // left out. Tag and attribute names match in any case, entities in values are decoded, and a
    // missing value attribute gives "empty=".
    QTest::newRow("hidden named inputs only, in order")
        << QByteArray("<form id=\"download-form\" action=\"https://h/download?a=1&amp;b=2\" "
                      "method=\"get\"><input type=\"submit\" value=\"Download anyway\">"
                      "<input type=\"hidden\" name=\"id\" value=\"AB c\">"
                      "<input type=\"text\" name=\"visible\" value=\"no\">"
                      "<input type=\"hidden\" value=\"nameless\">"
                      "<div><INPUT TYPE=HIDDEN NAME=confirm VALUE=t></div>"
                      "<input type=\"hidden\" name=\"uuid\" value=\"a&amp;b&quot;\">"
                      "<input type=\"hidden\" name=\"empty\"></form>")
        << true << "https://h/download?a=1&b=2"
        << QStringList{"id=AB c", "confirm=t", "uuid=a&b\"", "empty="};
    // The form found has no action of its own, so an empty text is expected and not "/second" from
    // the later form with the same id. The field "after" lies outside the form and does not count.
    QTest::newRow("first of the forms with that id, other forms ignored")
        << QByteArray("<form id=\"login\" action=\"/login\"><input type=hidden name=u value=1>"
                      "</form><form id=\"download-form\"><input type=hidden name=id value=X>"
                      "</form><input type=hidden name=after value=Y>"
                      "<form id=\"download-form\" action=\"/second\"></form>")
        << true << "" << QStringList{"id=X"};
    // The id has to match as a whole, not just at its start.
    QTest::newRow("no such form") << QByteArray("<form id=\"download-form-2\"></form>") << false
                                  << "" << QStringList{};
    QTest::newRow("empty document") << QByteArray() << false << "" << QStringList{};
}

void TestHtmlForms::form_with_id() {
    QFETCH(QByteArray, document);
    QFETCH(bool, found);
    QFETCH(QString, action);
    QFETCH(QStringList, fields);

    const std::optional<html::Form> form =
        html::form_with_id(document, QStringLiteral("download-form"));
    QCOMPARE(form.has_value(), found);
    // When no form was expected and none was found, there is nothing further to compare.
    if (!form)
        return;
    QCOMPARE(form->action, action);
    QStringList actual_fields;
    // Each field becomes one "name=value" text, so a single comparison covers names, values and
    // their order.
    for (const html::FormField& field : form->hidden_fields)
        actual_fields << field.name + QLatin1Char('=') + field.value;
    QCOMPARE(actual_fields, fields);
}

void TestHtmlForms::text_of_first_with_class_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<std::optional<QString>>("expected");

    // The class attribute is a list separated by white space, here a blank and a tab. The line
    // breaks and runs of blanks in the text shrink to single blanks, and those at the ends go.
    QTest::newRow("one class among several, white space collapsed")
        << QByteArray("<p class=\"uc-error-caption\">Sorry.</p>"
                      "<p class=\" big\tuc-error-subcaption \">\n  Too   many <b>users</b>.\n</p>"
                      "<p class=\"uc-error-subcaption\">Second.</p>")
        << std::optional<QString>(QStringLiteral("Too many users."));
    QTest::newRow("a longer class name is another class")
        << QByteArray("<p class=\"uc-error-subcaption-x\">No.</p>") << std::optional<QString>();
    // An element holding just a blank is found and has an empty text, unlike the row above, where
    // no element matches.
    QTest::newRow("empty element") << QByteArray("<div class=\"uc-error-subcaption\"> </div>")
                                   << std::optional<QString>(QString());
    // The bytes E9 and E0 stand for "é" and "à" only when the charset declared in the page is
    // followed.
    QTest::newRow("encoding from the document")
        << QByteArray("<html><head><meta charset=\"windows-1252\"></head><body>"
                      "<p class=\"uc-error-subcaption\">D\xE9j\xE0 vu.</p></body></html>")
        << std::optional<QString>(QStringLiteral(u"Déjà vu."));
}

void TestHtmlForms::text_of_first_with_class() {
    QFETCH(QByteArray, document);
    QFETCH(std::optional<QString>, expected);
    // The optionals are compared as a whole, so a missing element and an empty text do not pass
    // for each other.
    QCOMPARE(html::text_of_first_with_class(document, QStringLiteral("uc-error-subcaption")),
             expected);
}

void TestHtmlForms::title_text() {
    // The first title wins, and its white space is collapsed and trimmed as for element texts.
    QCOMPARE(html::title_text("<html><head><title>\n Sign in -  Google Accounts\n</title>"
                              "</head><body><title>Later</title></body></html>"),
             QStringLiteral("Sign in - Google Accounts"));
    // QCOMPARE treats a null and an empty QString as equal, so this does not tell which of the two
    // is returned.
    QCOMPARE(html::title_text("<p>No title</p>"), QString());
}

QTEST_GUILESS_MAIN(TestHtmlForms)
#include "test_html_forms.moc"
