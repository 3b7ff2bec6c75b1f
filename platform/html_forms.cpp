/*
 * Extracts a form with its hidden fields, the text of an element with a given class, and the title
 * from a page's bytes. Each public function parses the page anew, searches the tree in document
 * order with a test, and returns Qt strings copied from the match. The tree lives in a local
 * handle, so node pointers are good only until that function returns.
 */
#include "html_forms.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>

namespace {

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocHandle = std::unique_ptr<xmlDoc, DocDeleter>;

// Strings that libxml2 hands out as copies go back through its own allocator, not through delete.
struct XmlStringDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlStringHandle = std::unique_ptr<xmlChar, XmlStringDeleter>;

using NodeTest = std::function<bool(const xmlNode&)>;

// Service pages are often not well-formed; errors are expected and kept quiet.
DocHandle parse_leniently(const QByteArray& document) {
    constexpr int options =
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    // libxml2 takes the length as an int, so a longer body is cut at INT_MAX bytes instead of
    // overflowing.
    const int size = static_cast<int>(std::min<qsizetype>(document.size(), INT_MAX));
    return DocHandle(htmlReadMemory(document.constData(), size, nullptr, nullptr, options));
}

// Pre-order walk of the subtree under root, without recursion: broken markup
// can nest deeply.
const xmlNode* next_under(const xmlNode* node, const xmlNode* root) {
    if (node->children != nullptr)
        return node->children;
    // Climbs until a node has a next sibling, and stops at root so that the walk never leaves the
    // subtree. With root holding p and input, and p holding b, the order is p, b, input, then
    // null. node must lie under root, or the climb would run past the top of the tree.
    while (node != root && node->next == nullptr)
        node = node->parent;
    return node != root ? node->next : nullptr;
}

// Starts at root's children: root itself is not tested, so first_in does that before calling here.
const xmlNode* first_under(const xmlNode& root, const NodeTest& test) {
    for (const xmlNode* node = root.children; node != nullptr; node = next_under(node, &root))
        if (test(*node))
            return node;
    return nullptr;
}

const xmlNode* first_in(const xmlDoc& doc, const NodeTest& test) {
    // The top level can hold a doctype or comments beside the html element, so a test sees nodes
    // of other types and must check the type itself.
    for (const xmlNode* top = doc.children; top != nullptr; top = top->next) {
        if (test(*top))
            return top;
        if (const xmlNode* found = first_under(*top, test))
            return found;
    }
    return nullptr;
}

QString from_xml(const xmlChar* text) {
    // libxml2 holds text as UTF-8 whatever encoding the page was in.
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

bool is_element(const xmlNode& node, const char* name) {
    return node.type == XML_ELEMENT_NODE && xmlStrcmp(node.name, BAD_CAST name) == 0;
}

std::optional<QString> attribute(const xmlNode& node, const char* name) {
    // xmlGetProp returns a copy that the caller must free, or null when the attribute is absent;
    // an empty attribute gives an empty string instead.
    const XmlStringHandle value(xmlGetProp(&node, BAD_CAST name));
    if (!value)
        return std::nullopt;
    return from_xml(value.get());
}

QString text_content(const xmlNode& node) {
    const XmlStringHandle text(xmlNodeGetContent(&node));
    return from_xml(text.get());
}

bool has_class(const xmlNode& node, const QString& class_name) {
    if (node.type != XML_ELEMENT_NODE)
        return false;
    const QString classes = attribute(node, "class").value_or(QString()).simplified();
    return classes.split(QLatin1Char(' ')).contains(class_name);
}

bool is_hidden_named_input(const xmlNode& node) {
    // An input without a type compares as empty and is left out, while "HIDDEN" is accepted. One
    // with a missing or empty name is dropped.
    return is_element(node, "input") &&
           attribute(node, "type")
                   .value_or(QString())
                   .compare(QLatin1String("hidden"), Qt::CaseInsensitive) == 0 &&
           !attribute(node, "name").value_or(QString()).isEmpty();
}

QList<html::FormField> hidden_fields_under(const xmlNode& form) {
    QList<html::FormField> fields;
    for (const xmlNode* node = form.children; node != nullptr; node = next_under(node, &form))
        if (is_hidden_named_input(*node))
            fields.append({attribute(*node, "name").value_or(QString()),
                           attribute(*node, "value").value_or(QString())});
    return fields;
}

} // namespace

namespace html {

std::optional<Form> form_with_id(const QByteArray& document, const QString& form_id) {
    const DocHandle doc = parse_leniently(document);
    if (!doc)
        return std::nullopt;
    const xmlNode* form = first_in(*doc, [&](const xmlNode& node) {
        // The comparison is exact and case-sensitive; a form without an id matches no form_id, not
        // even an empty one.
        return is_element(node, "form") && attribute(node, "id") == form_id;
    });
    if (form == nullptr)
        return std::nullopt;
    return Form{attribute(*form, "action").value_or(QString()), hidden_fields_under(*form)};
}

std::optional<QString> text_of_first_with_class(const QByteArray& document,
                                                const QString& class_name) {
    const DocHandle doc = parse_leniently(document);
    if (!doc)
        return std::nullopt;
    const xmlNode* element =
        first_in(*doc, [&](const xmlNode& node) { return has_class(node, class_name); });
    if (element == nullptr)
        return std::nullopt;
    // The text is gathered from all descendants and copied before doc frees the tree.
    return text_content(*element).simplified();
}

QString title_text(const QByteArray& document) {
    const DocHandle doc = parse_leniently(document);
    if (!doc)
        return {};
    const xmlNode* title =
        first_in(*doc, [](const xmlNode& node) { return is_element(node, "title"); });
    return title ? text_content(*title).simplified() : QString();
}

} // namespace html
