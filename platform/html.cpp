#include "html.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocHandle = std::unique_ptr<xmlDoc, DocDeleter>;

struct XmlStringDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlStringHandle = std::unique_ptr<xmlChar, XmlStringDeleter>;

// No encoding is passed: the document's <meta charset> or http-equiv decides,
// never the response headers. Without one, libxml2 reads UTF-8 and falls back
// to ISO-8859-1 from the first byte that is not valid UTF-8, which suits both
// modern pages and binary bodies. Errors are kept quiet: a body may well be an
// archive rather than a page.
DocHandle parse_leniently(const QByteArray& document) {
    constexpr int options =
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    const int size = static_cast<int>(std::min<qsizetype>(document.size(), INT_MAX));
    return DocHandle(htmlReadMemory(document.constData(), size, nullptr, nullptr, options));
}

bool is_link(const xmlNode* node) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST "a") == 0;
}

// Pre-order walk without recursion: broken markup can nest deeply.
const xmlNode* next_in_document_order(const xmlNode* node) {
    if (node->children != nullptr)
        return node->children;
    while (node != nullptr && node->next == nullptr)
        node = node->parent;
    return node != nullptr ? node->next : nullptr;
}

const xmlNode* find_first_link(const xmlDoc& doc) {
    for (const xmlNode* node = doc.children; node != nullptr; node = next_in_document_order(node))
        if (is_link(node))
            return node;
    return nullptr;
}

QString text_content(const xmlNode& node) {
    const XmlStringHandle text(xmlNodeGetContent(&node));
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text.get())) : QString();
}

} // namespace

namespace html {

std::optional<QString> first_link_text(const QByteArray& document) {
    const DocHandle doc = parse_leniently(document);
    if (!doc)
        return std::nullopt;
    const xmlNode* link = find_first_link(*doc);
    if (link == nullptr)
        return std::nullopt;
    return text_content(*link);
}

} // namespace html
