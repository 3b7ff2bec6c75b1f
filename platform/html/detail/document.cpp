#include "platform/html/detail/document.h"

#include "platform/html/detail/windows_1252.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <climits>

namespace platform::html {

namespace {

// xmlFree is a variable holding libxml2's allocator, not a function a handle
// can name.
void free_xml_text(xmlChar* text) {
    xmlFree(text);
}
using XmlText = base::CHandle<xmlChar, free_xml_text>;

// libxml2 asks for its set-up, and for its encoding handlers to be added, on
// the main thread before any other thread parses; pages are read on the
// downloader's worker as well as on the interface thread. Done lazily on a
// worker, after other threads had come and gone, the set-up never returned
// under Wine (the Windows build's threads are winpthreads), so both are done
// as the program starts, before any thread of ours exists.
[[maybe_unused]] const bool parser_set_up = [] {
    xmlInitParser();
    html::provide_windows_1252();
    return true;
}();

// No encoding is passed: the document's <meta charset> or http-equiv decides,
// never the response headers. Without one, libxml2 reads UTF-8 and falls back
// to ISO-8859-1 from the first byte that is not valid UTF-8, which suits both
// modern pages and binary bodies. Errors are kept quiet: service pages are
// often not well-formed, and a body may well be an archive rather than a page.
xmlDoc* parse_leniently(const QByteArray& bytes) {
    constexpr int options =
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    const int size = static_cast<int>(std::min<qsizetype>(bytes.size(), INT_MAX));
    return htmlReadMemory(bytes.constData(), size, nullptr, nullptr, options);
}

bool passes(const xmlNode& node, const html::ElementTest& test) {
    return node.type == XML_ELEMENT_NODE && test(node);
}

// Pre-order walk of the subtree under root, without recursion: broken markup
// can nest deeply.
const xmlNode* next_under(const xmlNode* node, const xmlNode& root) {
    if (node->children != nullptr)
        return node->children;
    while (node != &root && node->next == nullptr)
        node = node->parent;
    return node != &root ? node->next : nullptr;
}

const xmlNode* first_element_under(const xmlNode& root, const html::ElementTest& test) {
    for (const xmlNode* node = root.children; node != nullptr; node = next_under(node, root))
        if (passes(*node, test))
            return node;
    return nullptr;
}

QString from_xml(const xmlChar* text) {
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

} // namespace

Document::Document(const QByteArray& bytes) : doc_(parse_leniently(bytes)) {}

const xmlNode* Document::first_element(const ElementTest& test) const {
    if (!doc_)
        return nullptr;
    for (const xmlNode* top = doc_->children; top != nullptr; top = top->next) {
        if (passes(*top, test))
            return top;
        if (const xmlNode* found = first_element_under(*top, test))
            return found;
    }
    return nullptr;
}

QList<const xmlNode*> elements_under(const xmlNode& root, const ElementTest& test) {
    QList<const xmlNode*> elements;
    for (const xmlNode* node = root.children; node != nullptr; node = next_under(node, root))
        if (passes(*node, test))
            elements.append(node);
    return elements;
}

bool has_name(const xmlNode& element, const char* name) {
    return xmlStrcmp(element.name, BAD_CAST name) == 0;
}

std::optional<QString> attribute(const xmlNode& element, const char* name) {
    const XmlText value(xmlGetProp(&element, BAD_CAST name));
    if (!value)
        return std::nullopt;
    return from_xml(value.get());
}

QString text_content(const xmlNode& node) {
    const XmlText text(xmlNodeGetContent(&node));
    return from_xml(text.get());
}

} // namespace platform::html
