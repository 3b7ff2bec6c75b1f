// The page body may be anything, an archive included: reading its first link
// must never crash, and must give the same clean text every time.

#include "fuzz/fuzz_support.h"
#include "platform/html/html.h"

#include <QByteArray>

#include <algorithm>
#include <optional>

using namespace platform;

namespace {

// Without the letter a in any case, in bytes that every encoding libxml2
// detects on its own reads as ASCII, no element can be named "a".
bool cannot_name_a_link(const QByteArray& document) {
    return std::none_of(document.cbegin(), document.cend(), [](char byte) {
        const auto value = static_cast<unsigned char>(byte);
        return value == 'a' || value == 'A' || value >= 0x80;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray document(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QString> text = html::first_link_text(document);
    const QString shown = text.value_or(QStringLiteral("(no link)"));

    fuzz::require(html::first_link_text(document) == text, "the same result every time", shown);
    if (cannot_name_a_link(document))
        fuzz::require(!text.has_value(), "no link without the letter a", shown);
    if (!text)
        return 0;
    fuzz::require(text->isValidUtf16(), "valid UTF-16", *text);
    fuzz::require(!text->contains(QChar(u'\0')), "no NUL character", *text);
    return 0;
}
