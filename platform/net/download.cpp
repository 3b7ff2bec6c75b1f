#include "platform/net/download.h"

#include "platform/base/free_space.h"
#include "platform/base/operation_error.h"
#include "platform/base/stop_signal.h"
#include "platform/net/detail/download_target_file.h"
#include "platform/net/detail/piece_fetch.h"
#include "platform/net/http.h"
#include "platform/net/resume_policy.h"

#include <chrono>
#include <optional>
#include <utility>

namespace platform::net {

namespace {

using detail::DownloadTargetFile;
using detail::PieceFetchOutcome;

// Enough to see "<!DOCTYPE html" behind a byte-order mark and some blank lines.
constexpr qsizetype sniff_size = 512;
// Any page a file's host shows instead of it fits; a longer "page" is read no
// further.
constexpr auto page_cap = static_cast<qsizetype>(default_body_cap);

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

// Where the file's bytes came from once they have started to come: resumed
// requests go straight there, not back through the pages before it.
struct FileOrigin {
    QString url;
    qint64 total = -1; // the whole file's length, when announced
    bool ranges_announced = false;

    bool is_known() const { return !url.isEmpty(); }
};

// The first request may be answered with a page, or hand the file over to
// pieces; later ones take up the file's own transfer.
enum class Request { first, resumed };

// What one request gave.
struct Attempt {
    enum class Outcome { complete, page, cut_short, in_pieces };
    Outcome outcome = Outcome::complete;
    WebPage page;          // the page that came instead of the file
    QString why_cut_short; // what ended the file's transfer early
};

Attempt cut_short_attempt(QString why) {
    return {Attempt::Outcome::cut_short, {}, std::move(why)};
}

// " of TOTAL", or nothing when the total was never announced.
QString out_of(qint64 total) {
    return total >= 0 ? QStringLiteral(" of %1").arg(total) : QString();
}

// Sends the body of one answer to the target file, or keeps it in memory when
// the answer is a page (an error status, a warning, a sign-in page). An
// answer without a content type is held back until its start shows which. A
// 206 answer is appended only when it takes up exactly where the file
// stands; a whole answer starts the file again, or, when the file is large
// and this is the first request, is stopped for the file to come in pieces.
class AnswerReceiver {
public:
    AnswerReceiver(DownloadTargetFile& file, FileOrigin& origin, Request request)
        : file_(file), origin_(origin), request_(request) {}

    // A failure stops the transfer: a range that does not continue the file,
    // or bytes the disk would not take. Asking again would mend neither.
    base::Result<Wanted> receive(const char* data, std::size_t size, const Response& head) {
        if (kind_ == Kind::file) {
            if (base::Result<void> kept = keep_file_bytes(data, static_cast<qint64>(size)); !kept)
                return std::move(kept).error();
            return Wanted::more;
        }
        held_.append(data, static_cast<qsizetype>(size));
        if (kind_ == Kind::undecided && can_decide(head))
            if (base::Result<void> decided = decide(head); !decided)
                return std::move(decided).error();
        const bool page_read = kind_ == Kind::page && held_.size() > page_cap;
        return kind_ == Kind::handed_over || page_read ? Wanted::enough : Wanted::more;
    }

    bool is_page() const { return kind_ == Kind::page; }
    bool is_file() const { return kind_ == Kind::file; }
    bool handed_over() const { return kind_ == Kind::handed_over; }

    // After the transfer: the page, what is missing, or nothing missing once
    // the file is in place.
    base::Result<Attempt> finish(const Response& answer) {
        if (kind_ == Kind::undecided)
            if (base::Result<void> decided = decide(answer); !decided)
                return std::move(decided).error();
        if (kind_ == Kind::page)
            return Attempt{Attempt::Outcome::page,
                           {answer.status, answer.effective_url, held_.left(page_cap),
                            request_ == Request::resumed},
                           {}};
        if (origin_.total >= 0 && file_.written() != origin_.total)
            return cut_short_attempt(
                QStringLiteral("The transfer ended after %1 of the %2 announced bytes.")
                    .arg(file_.written())
                    .arg(origin_.total));
        if (base::Result<void> committed = file_.commit(); !committed)
            return std::move(committed).error();
        return Attempt{};
    }

private:
    enum class Kind { undecided, page, file, handed_over };

    bool can_decide(const Response& head) const {
        return !is_success_status(head.status) || !head.content_type.isEmpty() ||
               held_.size() >= sniff_size;
    }

    base::Result<void> decide(const Response& head) {
        if (!is_success_status(head.status) || is_web_page(head.content_type, held_)) {
            kind_ = Kind::page;
            return {};
        }
        if (head.status == partial_content_status) {
            if (!is_range_from(head, file_.written(), origin_.total))
                return base::Failure{.kind = base::FailureKind::range_mismatch,
                                     .detail = describe_wrong_range(head)};
            origin_.total = head.range_total;
        } else {
            if (base::Result<void> room = room_for(head.content_length); !room)
                return room;
            origin_.total = head.content_length;
            origin_.ranges_announced = head.accepts_ranges;
            if (request_ == Request::first && detail::is_worth_pieces(origin_.total)) {
                kind_ = Kind::handed_over;
                origin_.url = head.effective_url;
                return {};
            }
            file_.restart();
        }
        kind_ = Kind::file;
        origin_.url = head.effective_url;
        const QByteArray start = std::exchange(held_, {});
        return keep_file_bytes(start.constData(), start.size());
    }

    base::Result<void> keep_file_bytes(const char* data, qint64 size) {
        return file_.append(data, size);
    }

    // Checked on the file's first answer, before its first byte is written;
    // an answer that starts the file again needs no more room than that.
    base::Result<void> room_for(qint64 length) const {
        if (origin_.is_known() || length < 0)
            return {};
        return base::require_free_space(file_.folder(), base::space_taken_by_file(length));
    }

    QString describe_wrong_range(const Response& head) const {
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
    DownloadTargetFile& file_;
    FileOrigin& origin_;
    const Request request_;
};

// One download: the first answer, then as many resumed requests as the
// policy allows while the network cuts the file short.
class Download {
public:
    Download(const QString& target_path, const base::ByteProgress& progress)
        : file_(target_path), progress_(progress) {}

    base::Result<std::optional<WebPage>> run(const QString& url) {
        base::Result<Attempt> attempt = request(url, Request::first);
        if (attempt && attempt->outcome == Attempt::Outcome::in_pieces)
            attempt = fetch_in_pieces();
        const ResumePolicy policy = resume_policy();
        for (int resume = 1; attempt && attempt->outcome == Attempt::Outcome::cut_short; ++resume) {
            const base::Result<std::chrono::milliseconds> wait = policy.wait_or_give_up(
                resume, file_.written(), origin_.total, attempt->why_cut_short);
            if (!wait)
                return wait.error();
            if (base::run_stop_signal().wait_for(*wait))
                return base::cancelled_failure(QStringLiteral("the download of ") + origin_.url);
            attempt = request(origin_.url, Request::resumed);
        }
        if (!attempt)
            return std::move(attempt).error();
        if (attempt->outcome == Attempt::Outcome::page)
            return std::optional<WebPage>(std::move(attempt->page));
        progress_.report_last(file_.written(), origin_.total);
        return std::optional<WebPage>();
    }

private:
    // A server that serves no ranges after all gets one more whole request,
    // which the usual resumes then see through.
    base::Result<Attempt> fetch_in_pieces() {
        base::Result<PieceFetchOutcome> fetched = detail::fetch_in_pieces(
            origin_.url, origin_.total, origin_.ranges_announced, file_, progress_);
        if (!fetched)
            return std::move(fetched).error();
        if (*fetched == PieceFetchOutcome::complete) {
            if (base::Result<void> committed = file_.commit_at_length(origin_.total); !committed)
                return std::move(committed).error();
            return Attempt{};
        }
        file_.restart();
        return request(origin_.url, Request::resumed);
    }

    // Only the network's own failures are worth another try, and only once
    // the file has been reached: a page, a refused certificate or a bad range
    // would come again just the same.
    base::Result<Attempt> request(const QString& url, Request kind) {
        AnswerReceiver receiver(file_, origin_, kind);
        base::Result<Response> answer = get_streamed(
            url,
            [this, &receiver](const char* data, std::size_t size, const Response& head) {
                base::Result<Wanted> wanted = receiver.receive(data, size, head);
                if (receiver.is_file())
                    progress_.offer([this] { return std::pair{file_.written(), origin_.total}; });
                return wanted;
            },
            file_.written());
        if (!answer) {
            if (is_transient(answer.error()) && origin_.is_known() && !receiver.is_page())
                return cut_short_attempt(answer.error().detail);
            return std::move(answer).error();
        }
        if (receiver.handed_over())
            return Attempt{Attempt::Outcome::in_pieces, {}, {}};
        return receiver.finish(*answer);
    }

    DownloadTargetFile file_;
    FileOrigin origin_;
    base::ThrottledProgress progress_;
};

} // namespace

base::Result<std::optional<WebPage>> download_file(const QString& url, const QString& target_path,
                                                   const base::ByteProgress& progress) {
    return Download(target_path, progress).run(url);
}

} // namespace platform::net
