#include "drive_download.h"

#include "html_forms.h"
#include "http.h"
#include "operation_error.h"
#include "replacing_file.h"
#include "win_path.h"

#include <QStringList>
#include <QUrl>

#include <optional>

namespace {

// The service asks once for a large file; a page that keeps asking is a loop.
constexpr int max_confirmations = 2;
constexpr qsizetype write_buffer_size = 1024 * 1024;
// Enough to see "<!DOCTYPE html" behind a byte-order mark and some blank lines.
constexpr qsizetype sniff_size = 512;
// Any page of the service fits; a longer "page" is read no further.
constexpr auto page_cap = static_cast<qsizetype>(http::default_body_cap);

const QString confirmation_form_id = QStringLiteral("download-form");
const QString error_message_class = QStringLiteral("uc-error-subcaption");

bool is_success(long status) {
    return status >= 200 && status < 300;
}

bool starts_like_html(QByteArray start) {
    if (start.startsWith("\xEF\xBB\xBF"))
        start.remove(0, 3);
    start = start.trimmed().left(14).toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html");
}

// The content type decides; only an answer without one is judged by its start.
bool is_web_page(const QString& content_type, const QByteArray& start) {
    if (content_type.isEmpty())
        return starts_like_html(start);
    return content_type.section(QLatin1Char(';'), 0, 0)
               .trimmed()
               .compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0;
}

// Writes beside the target under a temporary name and renames it over the
// target only once everything is written; the temporary file is removed on
// every other path. The pieces curl hands over are small: they are gathered
// into large writes.
class TargetFile {
public:
    explicit TargetFile(const QString& target_path)
        : target_path_(target_path), file_(win_path::to_native(target_path)) {}

    void open() {
        fail_if(file_.create(), QStringLiteral("Could not create the download file %1: %2"));
        buffer_.reserve(write_buffer_size);
    }

    void write(const char* data, qsizetype size) {
        buffer_.append(data, size);
        if (buffer_.size() >= write_buffer_size)
            flush_buffer();
    }

    void commit() {
        flush_buffer();
        const QString save_failure = QStringLiteral("Could not save the download file %1: %2");
        fail_if(file_.finish_writing(), save_failure);
        fail_if(file_.replace_target(), save_failure);
    }

private:
    void flush_buffer() {
        fail_if(file_.write(buffer_.constData(), buffer_.size()),
                QStringLiteral("Writing the download file %1 failed: %2"));
        buffer_.resize(0); // unlike clear(), keeps the reserved room
    }

    void fail_if(const QString& reason, const QString& sentence) const {
        if (!reason.isEmpty())
            throw OperationError(sentence.arg(target_path_, reason));
    }

    QString target_path_;
    ReplacingFile file_;
    QByteArray buffer_;
};

struct ServicePage {
    long status = 0;
    QString url;
    QByteArray body;
};

// Sends the body of one answer to the target file, or keeps it in memory when
// the answer is a page of the service (a refusal, a warning, a sign-in page).
// An answer without a content type is held back until its start shows which.
class AnswerReceiver {
public:
    explicit AnswerReceiver(const QString& target_path) : file_(target_path) {}

    bool receive(const char* data, std::size_t size, const http::Response& head) {
        if (kind_ == Kind::file) {
            file_.write(data, static_cast<qsizetype>(size));
            return true;
        }
        held_.append(data, static_cast<qsizetype>(size));
        if (kind_ == Kind::undecided && can_decide(head))
            decide(head);
        return !stopped_reading_page();
    }

    // The page was cut short on purpose, so the transfer's error means nothing.
    bool stopped_reading_page() const { return kind_ == Kind::page && held_.size() > page_cap; }

    // After the transfer: the page, or nothing once the file is in place.
    std::optional<ServicePage> finish(const http::Response& answer) {
        if (kind_ == Kind::undecided)
            decide(answer);
        if (kind_ == Kind::page)
            return ServicePage{answer.status, answer.effective_url, held_};
        check_complete(answer);
        file_.commit();
        return std::nullopt;
    }

    // What a page answer was, when its transfer was stopped at the cap.
    ServicePage stopped_page() const {
        return {page_head_.status, page_head_.effective_url, held_.left(page_cap)};
    }

private:
    enum class Kind { undecided, page, file };

    bool can_decide(const http::Response& head) const {
        return !is_success(head.status) || !head.content_type.isEmpty() ||
               held_.size() >= sniff_size;
    }

    void decide(const http::Response& head) {
        const bool page = !is_success(head.status) || is_web_page(head.content_type, held_);
        kind_ = page ? Kind::page : Kind::file;
        if (page) {
            page_head_ = head;
            return;
        }
        file_.open();
        file_.write(held_.constData(), held_.size());
        held_.clear();
    }

    static void check_complete(const http::Response& answer) {
        if (answer.content_length >= 0 && answer.received != answer.content_length)
            throw OperationError(
                QStringLiteral("The transfer ended after %1 of the %2 announced bytes.")
                    .arg(answer.received)
                    .arg(answer.content_length));
    }

    Kind kind_ = Kind::undecided;
    QByteArray held_;
    http::Response page_head_;
    TargetFile file_;
};

QString download_failure(const QString& direct_link, const QString& target_path,
                         const QString& why) {
    return QStringLiteral("Downloading %1 to %2 failed. %3").arg(direct_link, target_path, why);
}

// One request: either the file ends up at target_path, or the page that came
// instead is returned.
std::optional<ServicePage> fetch_file_or_page(const QString& url, const QString& target_path) {
    AnswerReceiver receiver(target_path);
    const http::Result result = http::get_streamed(
        url, [&receiver](const char* data, std::size_t size, const http::Response& head) {
            return receiver.receive(data, size, head);
        });
    if (!result.response) {
        if (receiver.stopped_reading_page())
            return receiver.stopped_page();
        throw OperationError(result.error);
    }
    return receiver.finish(*result.response);
}

QString why_page_is_no_file(const ServicePage& page) {
    const std::optional<QString> reason =
        html::text_of_first_with_class(page.body, error_message_class);
    const bool has_reason = reason && !reason->isEmpty();
    if (!is_success(page.status))
        return QStringLiteral("The service answered with status %1%2")
            .arg(page.status)
            .arg(has_reason ? QStringLiteral(": ") + *reason : QStringLiteral("."));
    if (has_reason)
        return QStringLiteral("The service says: ") + *reason;
    const QString title = html::title_text(page.body);
    return QStringLiteral(
               "The service answered with a web page instead of the file (\"%1\" at %2).")
        .arg(title.isEmpty() ? QStringLiteral("untitled") : title, page.url);
}

// Submitting the form as a browser would with GET: its hidden fields become the
// whole query of its action, resolved against the page's own address.
QString confirmation_url(const html::Form& form, const QString& page_url) {
    const QUrl action = QUrl(page_url).resolved(QUrl(form.action));
    QStringList pairs;
    for (const html::FormField& field : form.hidden_fields)
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(field.name) + '=' +
                                     QUrl::toPercentEncoding(field.value));
    return action.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded) +
           QLatin1Char('?') + pairs.join(QLatin1Char('&'));
}

std::optional<html::Form> confirmation_form(const ServicePage& page) {
    if (!is_success(page.status))
        return std::nullopt;
    return html::form_with_id(page.body, confirmation_form_id);
}

void download_following_confirmations(const QString& direct_link, const QString& target_path) {
    QString url = direct_link;
    for (int confirmations = 0;; ++confirmations) {
        const std::optional<ServicePage> page = fetch_file_or_page(url, target_path);
        if (!page)
            return;
        const std::optional<html::Form> form = confirmation_form(*page);
        if (!form)
            throw OperationError(why_page_is_no_file(*page));
        if (confirmations == max_confirmations)
            throw OperationError(
                QStringLiteral("The service still asked to confirm the download after %1 "
                               "confirmations.")
                    .arg(max_confirmations));
        url = confirmation_url(*form, page->url);
    }
}

} // namespace

void download_google_drive_file(const QString& direct_link, const QString& target_path) {
    try {
        download_following_confirmations(direct_link, target_path);
    } catch (const OperationError& error) {
        throw OperationError(download_failure(direct_link, target_path, error.reason()));
    }
}
