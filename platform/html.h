#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Lenient HTML reading (libxml2). The encoding comes from the document itself.
namespace html {

// Text content of the first <a> element in document order, untrimmed;
// no value when the document has no <a> element at all.
std::optional<QString> first_link_text(const QByteArray& document);

} // namespace html
