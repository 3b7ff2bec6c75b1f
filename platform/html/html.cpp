/*
 * Finds the first link of a page in its parsed tree and copies the text out before the tree is
 * freed.
 */
#include "platform/html/html.h"

#include "platform/html/detail/document.h"

namespace platform::html {

std::optional<QString> first_link_text(const QByteArray& document) {
    const Document parsed(document);
    const xmlNode* link =
        parsed.first_element([](const xmlNode& element) { return has_name(element, "a"); });
    if (link == nullptr)
        return std::nullopt;
    return text_content(*link);
}

} // namespace platform::html
