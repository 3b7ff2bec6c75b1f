// A typed text decides which address the installer asks the network for: a
// text taken for a Drive link, and every link built from one, must name the
// Drive host over https, and the identifier must not reach past its place in
// the address.

#include "drive_links/google_drive_manager.h"
#include "fuzz/fuzz_support.h"
#include "platform/base/c_handle.h"

#include <curl/curl.h>

#include <optional>

using namespace platform;
using drive_links::GoogleDriveManager;

namespace {

const QString drive_host = GoogleDriveManager::host();
const QString direct_start =
    QStringLiteral("https://") + drive_host + QStringLiteral("/uc?export=download&id=");

using CurlUrl = base::CHandle<CURLU, curl_url_cleanup>;
using CurlText = base::CHandle<char, curl_free>;

struct ParsedUrl {
    QString scheme;
    QString host;
    QString path;
};

// The address as libcurl, which sends the requests, reads it; no value when
// libcurl refuses it (then no request is made at all).
std::optional<ParsedUrl> parsed_by_curl(const QString& text) {
    const CurlUrl url(curl_url());
    if (curl_url_set(url.get(), CURLUPART_URL, text.toUtf8().constData(), 0) != CURLUE_OK)
        return std::nullopt;
    const auto part = [&url](CURLUPart which) {
        char* raw = nullptr;
        if (curl_url_get(url.get(), which, &raw, 0) != CURLUE_OK)
            return QString();
        const CurlText owned(raw);
        return QString::fromUtf8(owned.get());
    };
    return ParsedUrl{part(CURLUPART_SCHEME), part(CURLUPART_HOST), part(CURLUPART_PATH)};
}

bool ends_identifier(QChar c) {
    return c == u'/' || c == u'?';
}

// The identifier rule written out plainly: after the first "/d/" that is
// followed by a character other than "/" and "?", up to the next of them.
std::optional<QString> expected_identifier(const QString& text) {
    for (qsizetype at = text.indexOf(u"/d/"); at >= 0; at = text.indexOf(u"/d/", at + 1)) {
        const qsizetype start = at + 3;
        qsizetype end = start;
        while (end < text.size() && !ends_identifier(text[end]))
            ++end;
        if (end > start)
            return text.mid(start, end - start);
    }
    return std::nullopt;
}

void check_names_drive_host(const QString& link, const char* property) {
    const std::optional<ParsedUrl> parsed = parsed_by_curl(link);
    fuzz::require(!parsed || (parsed->scheme == u"https" && parsed->host == drive_host), property,
                  link);
}

void check_classification(const QString& text) {
    const QString shape = GoogleDriveManager::classify_google_drive_link(text);
    fuzz::require(shape == u"share" || shape == u"direct" || shape == u"other",
                  "one of the three shapes", text);
    if (shape == u"other")
        return;
    fuzz::require(text.startsWith(QStringLiteral("https://") + drive_host + u'/'),
                  "a Drive link starts with the host and a path", text);
    check_names_drive_host(text, "a Drive link names the Drive host over https");
}

void check_conversion(const QString& text) {
    const QString converted = GoogleDriveManager::convert_to_direct_download_link(text);
    const std::optional<QString> identifier = expected_identifier(text);
    if (!identifier) {
        fuzz::require(converted == GoogleDriveManager::invalid_url,
                      "no identifier gives the error text", text);
        return;
    }
    const QString built_identifier = converted.mid(direct_start.size());
    fuzz::require(!built_identifier.contains(u'/') && !built_identifier.contains(u'?'),
                  "the identifier holds no \"/\" or \"?\"", converted);
    fuzz::require(converted == direct_start + *identifier,
                  "the direct link ends in the first identifier", text);
    fuzz::require(GoogleDriveManager::classify_google_drive_link(converted) == u"direct",
                  "a converted link is a direct link", converted);
    check_names_drive_host(converted, "a converted link names the Drive host over https");
    const std::optional<ParsedUrl> parsed = parsed_by_curl(converted);
    fuzz::require(!parsed || parsed->path == u"/uc", "a converted link asks for /uc", converted);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = fuzz::text_from(data, size);
    check_classification(text);
    check_conversion(text);
    return 0;
}
