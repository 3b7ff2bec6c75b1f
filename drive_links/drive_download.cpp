#include "drive_links/drive_download.h"

#include "drive_links/download_target_file.h"
#include "drive_links/piece_download.h"
#include "platform/base/free_space.h"
#include "platform/base/operation_error.h"
#include "platform/base/result.h"
#include "platform/base/stop_signal.h"
#include "platform/base/win_path.h"
#include "platform/html/html.h"
#include "platform/net/http.h"
#include "platform/net/resume_policy.h"

#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

using namespace platform;

namespace {

// The service asks once for a large file; a page that keeps asking is a loop.
constexpr int max_confirmations = 2;
constexpr long partial_content_status = 206;
// Enough to see "<!DOCTYPE html" behind a byte-order mark and some blank lines.
constexpr qsizetype sniff_size = 512;
// Any page of the service fits; a longer "page" is read no further.
constexpr auto page_cap = static_cast<qsizetype>(net::default_body_cap);

const QString confirmation_form_id = QStringLiteral("download-form");
const QString error_message_class = QStringLiteral("uc-error-subcaption");
const QString sign_in_form_id = QStringLiteral("gaia_loginform");
// The service's own sentences for the refusals a player can act on.
const QString quota_sentence_start = QStringLiteral("Too many users have viewed or downloaded");
const QString missing_sentence_start =
    QStringLiteral("Sorry, the file you have requested does not exist");
constexpr long not_found_status = 404;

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

struct ServicePage {
    long status = 0;
    QString url;
    QByteArray body;
};

// Where the file's bytes came from once they have started to come: resumed
// requests go straight there, not back through the service's pages.
struct FileOrigin {
    QString url;
    qint64 total = -1; // the whole file's length, when announced
    bool ranges_announced = false;

    bool is_known() const { return !url.isEmpty(); }
};

// What one request gave.
struct Attempt {
    enum class Outcome { complete, page, cut_short, in_pieces };
    Outcome outcome = Outcome::complete;
    ServicePage page;      // the page that came instead of the file
    QString why_cut_short; // what ended the file's transfer early
};

Attempt page_attempt(ServicePage page) {
    return {Attempt::Outcome::page, std::move(page), {}};
}

Attempt cut_short_attempt(QString why) {
    return {Attempt::Outcome::cut_short, {}, std::move(why)};
}

// " of TOTAL", or nothing when the total was never announced.
QString out_of(qint64 total) {
    return total >= 0 ? QStringLiteral(" of %1").arg(total) : QString();
}

// Sends the body of one answer to the target file, or keeps it in memory when
// the answer is a page of the service (a refusal, a warning, a sign-in page).
// An answer without a content type is held back until its start shows which.
// A 206 answer is appended only when it takes up exactly where the file
// stands; a whole answer starts the file again, or, when the file is large
// and hand-over is allowed, is stopped for the file to come in pieces.
class AnswerReceiver {
public:
    AnswerReceiver(DownloadTargetFile& file, FileOrigin& origin, bool may_hand_over)
        : file_(file), origin_(origin), may_hand_over_(may_hand_over) {}

    bool receive(const char* data, std::size_t size, const net::Response& head) {
        if (kind_ == Kind::file)
            return keep_file_bytes(data, static_cast<qint64>(size));
        held_.append(data, static_cast<qsizetype>(size));
        if (kind_ == Kind::undecided && can_decide(head))
            decide(head);
        return kind_ != Kind::refused && kind_ != Kind::handed_over && !stopped_reading_page();
    }

    // The page was cut short on purpose, so the transfer's error means nothing.
    bool stopped_reading_page() const { return kind_ == Kind::page && held_.size() > page_cap; }
    bool is_page() const { return kind_ == Kind::page; }
    bool is_file() const { return kind_ == Kind::file; }
    bool handed_over() const { return kind_ == Kind::handed_over; }

    // Fails when the receiver refused what came and stopped the transfer: a
    // range that does not continue the file, or bytes the disk would not take.
    // Asking again would not mend either.
    base::Result<void> accepted() const {
        if (kind_ == Kind::refused)
            return refusal_;
        return {};
    }

    // After the transfer: the page, what is missing, or nothing missing once
    // the file is in place.
    base::Result<Attempt> finish(const net::Response& answer) {
        if (kind_ == Kind::undecided)
            decide(answer);
        if (base::Result<void> ok = accepted(); !ok)
            return std::move(ok).error();
        if (kind_ == Kind::page)
            return page_attempt({answer.status, answer.effective_url, held_});
        if (origin_.total >= 0 && file_.written() != origin_.total)
            return cut_short_attempt(
                QStringLiteral("The transfer ended after %1 of the %2 announced bytes.")
                    .arg(file_.written())
                    .arg(origin_.total));
        if (base::Result<void> committed = file_.commit(); !committed)
            return std::move(committed).error();
        return Attempt{};
    }

    // What a page answer was, when its transfer was stopped at the cap.
    ServicePage stopped_page() const {
        return {page_head_.status, page_head_.effective_url, held_.left(page_cap)};
    }

private:
    enum class Kind { undecided, page, file, refused, handed_over };

    bool can_decide(const net::Response& head) const {
        return !is_success(head.status) || !head.content_type.isEmpty() ||
               held_.size() >= sniff_size;
    }

    void decide(const net::Response& head) {
        if (!is_success(head.status) || is_web_page(head.content_type, held_)) {
            kind_ = Kind::page;
            page_head_ = head;
            return;
        }
        if (head.status == partial_content_status) {
            if (!continues_file(head)) {
                refuse({.kind = base::FailureKind::range_mismatch,
                        .detail = describe_wrong_range(head)});
                return;
            }
            origin_.total = head.range_total;
        } else {
            if (base::Result<void> room = room_for(head.content_length); !room) {
                refuse(std::move(room).error());
                return;
            }
            origin_.total = head.content_length;
            origin_.ranges_announced = head.accepts_ranges;
            if (may_hand_over_ && is_worth_pieces(origin_.total)) {
                kind_ = Kind::handed_over;
                origin_.url = head.effective_url;
                return;
            }
            file_.restart();
        }
        kind_ = Kind::file;
        origin_.url = head.effective_url;
        keep_file_bytes(held_.constData(), held_.size());
        held_.clear();
    }

    bool keep_file_bytes(const char* data, qint64 size) {
        if (base::Result<void> kept = file_.append(data, size); !kept) {
            refuse(std::move(kept).error());
            return false;
        }
        return true;
    }

    void refuse(base::Failure why) {
        kind_ = Kind::refused;
        refusal_ = std::move(why);
    }

    // Checked on the file's first answer, before its first byte is written;
    // an answer that starts the file again needs no more room than that.
    base::Result<void> room_for(qint64 length) const {
        if (origin_.is_known() || length < 0)
            return {};
        return base::require_free_space(file_.folder(), base::space_taken_by_file(length));
    }

    bool continues_file(const net::Response& head) const {
        return head.range_first == file_.written() &&
               (origin_.total < 0 || head.range_total == origin_.total);
    }

    QString describe_wrong_range(const net::Response& head) const {
        const QString sent_start = head.range_first >= 0
                                       ? QStringLiteral("byte %1").arg(head.range_first)
                                       : QStringLiteral("an unstated byte");
        return QStringLiteral("Asked to go on from byte %1%2, the server sent a part starting "
                              "at %3%4.")
            .arg(file_.written())
            .arg(out_of(origin_.total), sent_start, out_of(head.range_total));
    }

    Kind kind_ = Kind::undecided;
    QByteArray held_;
    net::Response page_head_;
    base::Failure refusal_;
    DownloadTargetFile& file_;
    FileOrigin& origin_;
    bool may_hand_over_;
};

// The failure names the link and the file it was meant to become.
base::Failure download_failure(const QString& direct_link, const QString& target_path,
                               base::Failure failure) {
    const QString target = base::to_native(target_path);
    failure.detail =
        QStringLiteral("Downloading %1 to %2 failed. %3").arg(direct_link, target, failure.detail);
    if (failure.url.isEmpty())
        failure.url = direct_link;
    if (failure.path.isEmpty())
        failure.path = target_path;
    return failure;
}

bool is_sign_in_page(const ServicePage& page) {
    return QUrl(page.url).path().contains(QLatin1String("ServiceLogin")) ||
           html::form_with_id(page.body, sign_in_form_id).has_value();
}

// The service's sentence, when it gives one, says which refusal this is.
base::FailureKind kind_of_refusal(const ServicePage& page, const QString& reason) {
    if (reason.startsWith(quota_sentence_start))
        return base::FailureKind::service_quota;
    if (reason.startsWith(missing_sentence_start) || page.status == not_found_status)
        return base::FailureKind::service_file_missing;
    if (!reason.isEmpty())
        return base::FailureKind::service_refusal;
    if (!is_success(page.status))
        return base::FailureKind::http_status;
    if (is_sign_in_page(page))
        return base::FailureKind::service_sign_in;
    return base::FailureKind::web_page_instead_of_file;
}

QString describe_page(const ServicePage& page, const QString& reason) {
    if (!is_success(page.status))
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

base::Failure why_page_is_no_file(const ServicePage& page) {
    const QString reason =
        html::text_of_first_with_class(page.body, error_message_class).value_or(QString());
    return {.kind = kind_of_refusal(page, reason),
            .number = page.status,
            .detail = describe_page(page, reason)};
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

// One download: the pages and confirmations that lead to the file, then as
// many resumed requests as the policy allows while the network cuts it short.
class Download {
public:
    Download(const QString& target_path, const base::ByteProgress& progress)
        : file_(target_path), progress_(progress) {}

    base::Result<void> run(const QString& direct_link) {
        base::Result<Attempt> attempt = follow_pages_to_file(direct_link);
        if (attempt && attempt->outcome == Attempt::Outcome::in_pieces)
            attempt = fetch_in_pieces();
        const net::ResumePolicy policy = net::resume_policy();
        for (int resume = 1; attempt && attempt->outcome == Attempt::Outcome::cut_short; ++resume) {
            if (resume > policy.max_resumes)
                return why_given_up(*attempt, resume);
            if (base::run_stop_signal().wait_for(policy.wait_before(resume)))
                return base::cancelled_failure(QStringLiteral("the download of ") + origin_.url);
            attempt = request(origin_.url, false);
            if (attempt && attempt->outcome == Attempt::Outcome::page)
                return why_page_is_no_file(attempt->page);
        }
        if (!attempt)
            return std::move(attempt).error();
        progress_.report_last(file_.written(), origin_.total);
        return {};
    }

private:
    base::Result<Attempt> follow_pages_to_file(const QString& direct_link) {
        QString url = direct_link;
        for (int confirmations = 0;; ++confirmations) {
            base::Result<Attempt> attempt = request(url, true);
            if (!attempt || attempt->outcome != Attempt::Outcome::page)
                return attempt;
            const std::optional<html::Form> form = confirmation_form(attempt->page);
            if (!form)
                return why_page_is_no_file(attempt->page);
            if (confirmations == max_confirmations)
                return base::Failure{
                    .kind = base::FailureKind::confirmation_loop,
                    .number = max_confirmations,
                    .detail = QStringLiteral("The service still asked to confirm the download "
                                             "after %1 confirmations.")
                                  .arg(max_confirmations)};
            url = confirmation_url(*form, attempt->page.url);
        }
    }

    // A server that serves no ranges after all gets one more whole request,
    // which the usual resumes then see through.
    base::Result<Attempt> fetch_in_pieces() {
        base::Result<net::PieceFetchOutcome> fetched = download_in_pieces(
            origin_.url, origin_.total, origin_.ranges_announced, file_, progress_);
        if (!fetched)
            return std::move(fetched).error();
        if (*fetched == net::PieceFetchOutcome::complete) {
            if (base::Result<void> committed = file_.commit_at_length(origin_.total); !committed)
                return std::move(committed).error();
            return Attempt{};
        }
        file_.restart();
        return request(origin_.url, false);
    }

    // Only the network's own failures are worth another try, and only once
    // the file has been reached: a page, a refused certificate or a bad range
    // would come again just the same.
    base::Result<Attempt> request(const QString& url, bool may_hand_over) {
        AnswerReceiver receiver(file_, origin_, may_hand_over);
        base::Result<net::Response> answer = net::get_streamed(
            url,
            [this, &receiver](const char* data, std::size_t size, const net::Response& head) {
                const bool go_on = receiver.receive(data, size, head);
                if (receiver.is_file())
                    progress_.offer([this] { return std::pair{file_.written(), origin_.total}; });
                return go_on;
            },
            file_.written());
        if (receiver.handed_over())
            return Attempt{Attempt::Outcome::in_pieces, {}, {}};
        if (answer)
            return receiver.finish(*answer);
        if (base::Result<void> ok = receiver.accepted(); !ok)
            return std::move(ok).error();
        if (receiver.stopped_reading_page())
            return page_attempt(receiver.stopped_page());
        if (net::is_transient(answer.error()) && origin_.is_known() && !receiver.is_page())
            return cut_short_attempt(answer.error().detail);
        return std::move(answer).error();
    }

    base::Failure why_given_up(const Attempt& last, int attempts) const {
        return {.kind = base::FailureKind::download_cut_short,
                .number = attempts,
                .detail = QStringLiteral("The transfer stopped at %1%2 bytes after %3 attempts. "
                                         "The last one: %4")
                              .arg(file_.written())
                              .arg(out_of(origin_.total))
                              .arg(attempts)
                              .arg(last.why_cut_short)};
    }

    DownloadTargetFile file_;
    FileOrigin origin_;
    base::ThrottledProgress progress_;
};

} // namespace

base::Result<void> download_google_drive_file(const QString& direct_link,
                                              const QString& target_path,
                                              const base::ByteProgress& progress) {
    base::Result<void> downloaded = Download(target_path, progress).run(direct_link);
    if (!downloaded)
        return download_failure(direct_link, target_path, std::move(downloaded).error());
    return downloaded;
}
