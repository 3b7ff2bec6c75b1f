/*
 * Fetches a file from a direct link, working through any web pages the service puts in the way. A
 * loop requests an address and stops when the file has arrived; when a page comes instead, it
 * looks there for the confirmation form and builds the next address from it. A page without a
 * usable form ends the loop as a failure, whose kind and wording are both drawn from that page.
 * Every failure passes through one last step that adds the link and the target.
 */
#include "drive_links/drive_download.h"

#include "platform/base/operation_error.h"
#include "platform/base/win_path.h"
#include "platform/html/html.h"
#include "platform/net/download.h"
#include "platform/net/http.h"

#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

namespace drive_links {

using namespace platform;

namespace {

// The service asks once for a large file; a page that keeps asking is a loop.
constexpr int max_confirmations = 2;

const QString confirmation_form_id = QStringLiteral("download-form");
const QString error_message_class = QStringLiteral("uc-error-subcaption");
const QString sign_in_form_id = QStringLiteral("gaia_loginform");
// The service's own sentences for the refusals a player can act on.
const QString quota_sentence_start = QStringLiteral("Too many users have viewed or downloaded");
const QString missing_sentence_start =
    QStringLiteral("Sorry, the file you have requested does not exist");
constexpr long not_found_status = 404;

// The failure names the link and the file it was meant to become.
base::Failure download_failure(const QString& direct_link, const QString& target_path,
                               base::Failure failure) {
    const QString target = base::to_native(target_path);
    // The three values go in through one call, which replaces the markers in a single pass. With
    // chained calls, a "%20" inside the link would itself be taken for a marker.
    failure.detail =
        QStringLiteral("Downloading %1 to %2 failed. %3").arg(direct_link, target, failure.detail);
    // Filled in only when empty, so that an address or path already recorded nearer to the failure
    // is kept.
    if (failure.url.isEmpty())
        failure.url = direct_link;
    if (failure.path.isEmpty())
        failure.path = target_path;
    return failure;
}

bool is_sign_in_page(const net::WebPage& page) {
    return QUrl(page.url).path().contains(QLatin1String("ServiceLogin")) ||
           html::form_with_id(page.body, sign_in_form_id).has_value();
}

// The service's sentence, when it gives one, says which refusal this is.
base::FailureKind kind_of_refusal(const net::WebPage& page, const QString& reason) {
    // The order decides: the service's sentence outranks the status, so a 404 page carrying the
    // quota sentence counts as quota, while a 404 without any sentence counts as a missing file.
    if (reason.startsWith(quota_sentence_start))
        return base::FailureKind::service_quota;
    if (reason.startsWith(missing_sentence_start) || page.status == not_found_status)
        return base::FailureKind::service_file_missing;
    if (!reason.isEmpty())
        return base::FailureKind::service_refusal;
    if (!net::is_success_status(page.status))
        return base::FailureKind::http_status;
    // Reached only with a success status and no sentence from the service.
    if (is_sign_in_page(page))
        return base::FailureKind::service_sign_in;
    return base::FailureKind::web_page_instead_of_file;
}

QString describe_page(const net::WebPage& page, const QString& reason) {
    if (!net::is_success_status(page.status))
        return QStringLiteral("The service answered with status %1%2")
            .arg(page.status)
            .arg(!reason.isEmpty() ? QStringLiteral(": ") + reason : QStringLiteral("."));
    if (!reason.isEmpty())
        return QStringLiteral("The service says: ") + reason;
    const QString title = html::title_text(page.body);
    return QStringLiteral(
               "The service answered with a web page instead of the file (\"%1\" at %2).")
        .arg(title.isEmpty() ? QStringLiteral("untitled") : title, page.url);
}

base::Failure why_page_is_no_file(const net::WebPage& page) {
    const QString reason =
        html::text_of_first_with_class(page.body, error_message_class).value_or(QString());
    // The status is kept as the number for every kind, even when the sentence alone decided the
    // kind.
    return {.kind = kind_of_refusal(page, reason),
            .number = page.status,
            .detail = describe_page(page, reason)};
}

// Submitting the form as a browser would with GET: its hidden fields become the
// whole query of its action, resolved against the page's own address.
QString confirmation_url(const html::Form& form, const QString& page_url) {
    const QUrl action = QUrl(page_url).resolved(QUrl(form.action));
    QStringList pairs;
    // Names and values are encoded one by one, so that a value such as "a&b" becomes "a%26b" and
    // cannot split into two pairs.
    for (const html::FormField& field : form.hidden_fields)
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(field.name) + '=' +
                                     QUrl::toPercentEncoding(field.value));
    // The action's own query has to go before the new one is added, or the address would hold two
    // question marks.
    return action.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded) +
           QLatin1Char('?') + pairs.join(QLatin1Char('&'));
}

std::optional<html::Form> confirmation_form(const net::WebPage& page) {
    if (!net::is_success_status(page.status))
        return std::nullopt;
    return html::form_with_id(page.body, confirmation_form_id);
}

// The service's pages and confirmations that lead to the file; a page that
// comes once the file's transfer has begun is a refusal, whatever it holds.
base::Result<void> follow_pages_to_file(const QString& direct_link, const QString& target_path,
                                        const base::ByteProgress& progress) {
    QString url = direct_link;
    for (int confirmations = 0;; ++confirmations) {
        base::Result<std::optional<net::WebPage>> answer =
            net::download_file(url, target_path, progress);
        if (!answer)
            return std::move(answer).error();
        // An answer without a page means that the file itself was downloaded.
        if (!*answer)
            return {};
        const net::WebPage& page = **answer;
        const std::optional<html::Form> form =
            page.instead_of_resume ? std::nullopt : confirmation_form(page);
        if (!form)
            return why_page_is_no_file(page);
        // Tested only once another form has turned up: with a limit of 2, the forms of the first
        // two pages are followed and a third form fails, so at most three requests are made here.
        if (confirmations == max_confirmations)
            return base::Failure{.kind = base::FailureKind::confirmation_loop,
                                 .number = max_confirmations,
                                 .detail = QStringLiteral("The service still asked to confirm the "
                                                          "download after %1 confirmations.")
                                               .arg(max_confirmations)};
        // Builds a string of its own, since the page it draws on ends with this round of the loop.
        url = confirmation_url(*form, page.url);
    }
}

} // namespace

base::Result<void> download_google_drive_file(const QString& direct_link,
                                              const QString& target_path,
                                              const base::ByteProgress& progress) {
    base::Result<void> downloaded = follow_pages_to_file(direct_link, target_path, progress);
    if (!downloaded)
        return download_failure(direct_link, target_path, std::move(downloaded).error());
    return downloaded;
}

} // namespace drive_links
