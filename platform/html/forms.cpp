/*
 * Reads forms, class-marked text and the title out of a web page. Each of the three public
 * functions parses the bytes into its own Document, finds one element with a test and copies what
 * it needs into Qt strings. The nodes belong to that Document, so no node pointer may outlive the
 * call.
 */
#include "platform/html/html.h"

#include "platform/html/detail/document.h"

namespace platform::html {

namespace {

bool has_class(const xmlNode& element, const QString& class_name) {
    // simplified() turns tabs, line breaks and runs of blanks into single spaces, so the split
    // gives whole names: "msg\n  error" becomes "msg" and "error", and "err" matches neither.
    const QString classes = attribute(element, "class").value_or(QString()).simplified();
    return classes.split(QLatin1Char(' ')).contains(class_name);
}

bool is_hidden_named_input(const xmlNode& element) {
    return has_name(element, "input") &&
           attribute(element, "type")
                   .value_or(QString())
                   .compare(QLatin1String("hidden"), Qt::CaseInsensitive) == 0 &&
           !attribute(element, "name").value_or(QString()).isEmpty();
}

QList<FormField> hidden_fields_under(const xmlNode& form) {
    QList<FormField> fields;
    // The walk covers the whole subtree, so inputs nested in tables or paragraphs count too.
    for (const xmlNode* input : elements_under(form, is_hidden_named_input))
        fields.append({attribute(*input, "name").value_or(QString()),
                       attribute(*input, "value").value_or(QString())});
    return fields;
}

} // namespace

std::optional<Form> form_with_id(const QByteArray& document, const QString& form_id) {
    const Document parsed(document);
    const xmlNode* form = parsed.first_element([&](const xmlNode& element) {
        // A missing id is no value, which is unequal even to an empty form_id.
        return has_name(element, "form") && attribute(element, "id") == form_id;
    });
    if (form == nullptr)
        return std::nullopt;
    return Form{attribute(*form, "action").value_or(QString()), hidden_fields_under(*form)};
}

std::optional<QString> text_of_first_with_class(const QByteArray& document,
                                                const QString& class_name) {
    const Document parsed(document);
    const xmlNode* element = parsed.first_element(
        [&](const xmlNode& candidate) { return has_class(candidate, class_name); });
    if (element == nullptr)
        return std::nullopt;
    return text_content(*element).simplified();
}

QString title_text(const QByteArray& document) {
    const Document parsed(document);
    const xmlNode* title =
        parsed.first_element([](const xmlNode& element) { return has_name(element, "title"); });
    return title ? text_content(*title).simplified() : QString();
}

} // namespace platform::html
