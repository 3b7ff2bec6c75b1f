#pragma once

#include "platform/base/c_handle.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <libxml/tree.h>

#include <functional>
#include <optional>

// The parsed form of a web page, shared by the readers of links, forms and
// messages. Internal to the platform library: its callers see Qt types only.
namespace platform::html {

// Applied to elements only: text, comments and the like never reach it.
using ElementTest = std::function<bool(const xmlNode&)>;

class Document {
public:
    // Never fails: what libxml2 cannot read at all gives a document without
    // elements.
    explicit Document(const QByteArray& bytes);

    // The first element in document order that passes test, or null.
    const xmlNode* first_element(const ElementTest& test) const;

private:
    base::CHandle<xmlDoc, xmlFreeDoc> doc_;
};

// Every element below root, in document order, that passes test.
QList<const xmlNode*> elements_under(const xmlNode& root, const ElementTest& test);

[[nodiscard]] bool has_name(const xmlNode& element, const char* name);

// No value when the element has no such attribute.
[[nodiscard]] std::optional<QString> attribute(const xmlNode& element, const char* name);

// The text of the node and everything below it, untrimmed.
QString text_content(const xmlNode& node);

} // namespace platform::html
