#include "drive_links/google_drive_manager.h"

#include "platform/base/console.h"
#include "platform/html/html.h"
#include "platform/net/content_disposition.h"
#include "platform/net/http.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace drive_links {

using namespace platform;

namespace {

const QString https_scheme = QStringLiteral("https://");
const QString direct_path = QStringLiteral("/uc?export=download&id=");
const QStringList share_paths = {QStringLiteral("/file/d/"), QStringLiteral("/open?id="),
                                 QStringLiteral("/drive/folders/"),
                                 QStringLiteral("/folderview?id=")};

bool begins_with_any(const QString& text, const QString& start, const QStringList& paths) {
    for (const QString& path : paths)
        if (text.startsWith(start + path))
            return true;
    return false;
}

// Takes the first /d/ segment wherever it stands: "/file/d/abc/view?usp=sharing" gives "abc".
std::optional<QString> find_identifier(const QString& link) {
    // [^/?] also takes '#', '&' and blanks: they belong to the identifier.
    static const QRegularExpression identifier(QStringLiteral("/d/([^/?]+)"));
    const QRegularExpressionMatch match = identifier.match(link);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// Checked before any request so that a text such as the conversion's error
// sentinel never reaches the network (curl would guess a scheme for a bare
// word and try it) and the user sees a plain reason. Only the scheme and the
// host are judged here; the rest of the syntax is left to the HTTP client.
std::optional<QString> why_not_a_web_address(const QString& url) {
    const QUrl parsed(url);
    const bool web_scheme = parsed.scheme() == u"https" || parsed.scheme() == u"http";
    if (parsed.isValid() && web_scheme && !parsed.host().isEmpty())
        return std::nullopt;
    return QStringLiteral("\"%1\" is not a web address").arg(url);
}

void report_unexpected(const QString& description) {
    base::write_console_line(QStringLiteral("Erreur inattendue : ") + description);
}

std::optional<QString> fetch_file_name(const QString& url) {
    const base::Result<net::Response> page = net::get(url);
    if (!page) {
        report_unexpected(page.error().detail);
        return std::nullopt;
    }
    // Below the size Drive scans for viruses, the link answers with the file
    // itself, named only in its headers.
    if (std::optional<QString> attached =
            net::file_name_in_content_disposition(page->content_disposition))
        return *attached;
    return html::first_link_text(page->body).value_or(GoogleDriveManager::name_without_link);
}

} // namespace

// Read from the environment on each call; a variable set to nothing counts as unset.
QString GoogleDriveManager::host() {
    const QString configured = qEnvironmentVariable("MODPACK_INSTALLER_DRIVE_HOST");
    return configured.isEmpty() ? QStringLiteral("drive.google.com") : configured;
}

QString GoogleDriveManager::classify_google_drive_link(const QString& text) {
    const QString start = https_scheme + host();
    if (begins_with_any(text, start, share_paths))
        return QStringLiteral("share");
    if (text.startsWith(start + direct_path))
        return QStringLiteral("direct");
    return QStringLiteral("other");
}

QString GoogleDriveManager::convert_to_direct_download_link(const QString& share_link) {
    const std::optional<QString> identifier = find_identifier(share_link);
    if (!identifier)
        return invalid_url;
    return https_scheme + host() + direct_path + *identifier;
}

// No value means the address was rejected or a request failed; an empty string means the server
// answered HEAD with a status other than 200. Callers must test for both before using the name.
std::optional<QString> GoogleDriveManager::check_google_drive_link(const QString& url) {
    if (const std::optional<QString> reason = why_not_a_web_address(url)) {
        report_unexpected(*reason);
        return std::nullopt;
    }
    const base::Result<net::Response> head = net::head(url);
    if (!head) {
        report_unexpected(head.error().detail);
        return std::nullopt;
    }
    switch (head->status) {
    case 200:
        base::write_console_line(QStringLiteral("Le fichier existe."));
        return fetch_file_name(url);
    case 404:
        base::write_console_line(QStringLiteral("Le fichier n'existe pas."));
        return QString();
    default:
        report_unexpected(QString::number(head->status));
        return QString();
    }
}

} // namespace drive_links
