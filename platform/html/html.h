#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Lenient HTML reading (libxml2): the first link of a page, the forms and
// messages of a web service's pages. The encoding comes from the document itself.
namespace platform::html {

// Text content of the first <a> element in document order, untrimmed;
// no value when the document has no <a> element at all.
[[nodiscard]] std::optional<QString> first_link_text(const QByteArray& document);

struct FormField {
    QString name;
    QString value;
};

struct Form {
    QString action;                 // as written in the page: may be relative or empty
    QList<FormField> hidden_fields; // named hidden inputs inside the form, in document order
};

// The first form whose id attribute is form_id; no value when there is none.
[[nodiscard]] std::optional<Form> form_with_id(const QByteArray& document, const QString& form_id);

// Text of the first element that carries class_name among its classes, with
// white space runs collapsed and the ends trimmed; no value when none does.
[[nodiscard]] std::optional<QString> text_of_first_with_class(const QByteArray& document,
                                                              const QString& class_name);

// Text of the document's <title>, white space collapsed; empty when it has none.
QString title_text(const QByteArray& document);

} // namespace platform::html
