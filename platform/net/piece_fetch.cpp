/*
 * Downloads a body of known length as byte ranges, driving several libcurl transfers from one loop
 * on the calling thread. Each round starts pieces that are ready, lets libcurl pass bytes to the
 * sink, settles the requests that ended, then waits. A piece carries its own position, so an
 * unfinished one goes back to the schedule and continues from there. What the requests learn about
 * the server decides how many connections may run next.
 */
#include "platform/net/piece_fetch.h"

#include "platform/base/c_handle.h"
#include "platform/base/stop_signal.h"
#include "platform/net/detail/easy_transfer.h"
#include "platform/net/piece_schedule.h"
#include "platform/net/resume_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform::net {

namespace {

using Clock = std::chrono::steady_clock;
using CurlMulti = base::CHandle<CURLM, curl_multi_cleanup>;

constexpr long whole_body_status = 200;
constexpr long partial_content_status = 206;
// Waits are cut into slices no longer than this, so that a piece whose wait
// before resuming ends is started without much delay, and a Cancel is seen
// at once.
constexpr std::chrono::milliseconds longest_poll{200};

// One range in flight on its own connection.
struct PieceRequest {
    // A copy of the scheduled piece; its next moves forward as bytes are written, so giving this
    // copy back loses no progress.
    Piece piece;
    detail::Transfer transfer;
    // The transfer keeps a pointer to this sink, and the sink a reference to this request, so the
    // request must stay at one address while it runs.
    BodySink body_sink;
    bool in_range = false; // the range asked for has started to come
    bool refused = false;  // something else came instead
    // Kept here so that settle() can return the sink's own error rather than libcurl's code for a
    // stopped transfer.
    std::optional<base::Failure> write_failure;
};

base::Failure multi_failure(const QString& url, CURLMcode code) {
    return {.kind = base::FailureKind::network_failure,
            .url = url,
            .detail = QStringLiteral("libcurl could not run the transfers for %1: %2")
                          .arg(url, QString::fromUtf8(curl_multi_strerror(code)))};
}

class PieceFetch {
public:
    PieceFetch(const QString& url, qint64 total, const PositionalSink& sink,
               const std::function<void(qint64)>& progress, const PieceFetchOptions& options)
        : url_(url), total_(total), sink_(sink), progress_(progress), options_(options),
          schedule_(total, options.piece_size), policy_(resume_policy()) {}

    // Handles leave the multi handle before either is freed.
    ~PieceFetch() {
        for (const std::unique_ptr<PieceRequest>& request : active_)
            curl_multi_remove_handle(multi_.get(), request->transfer.handle.get());
    }

    PieceFetch(const PieceFetch&) = delete;
    PieceFetch& operator=(const PieceFetch&) = delete;

    base::Result<PieceFetchOutcome> run() {
        if (base::Result<void> ready = make_multi(); !ready)
            return std::move(ready).error();
        while (true) {
            // Checked once a round; since a wait lasts at most longest_poll, a stop request is
            // noticed within about 200 ms even when no bytes arrive.
            if (base::run_stop_signal().requested())
                return base::cancelled_failure(QStringLiteral("the download of ") + url_);
            if (base::Result<void> started = start_ready_pieces(); !started)
                return std::move(started).error();
            int running = 0;
            if (const CURLMcode code = curl_multi_perform(multi_.get(), &running); code != CURLM_OK)
                return multi_failure(url_, code);
            // Settling comes before the end test: it removes finished requests from active_ and
            // may put unfinished pieces back into the schedule.
            if (base::Result<void> settled = settle_finished_requests(); !settled)
                return std::move(settled).error();
            // An empty schedule alone does not mean the end, because a piece still in flight may
            // be given back.
            if (refused_everywhere_ || (schedule_.is_empty() && active_.empty()))
                break;
            const auto wait = static_cast<int>(poll_timeout().count());
            // Unlike curl_multi_wait, curl_multi_poll waits out its timeout even with no transfer
            // added, so the loop does not spin while the only piece left is waiting to resume.
            if (const CURLMcode code = curl_multi_poll(multi_.get(), nullptr, 0, wait, nullptr);
                code != CURLM_OK)
                return multi_failure(url_, code);
        }
        return refused_everywhere_ ? PieceFetchOutcome::ranges_refused
                                   : PieceFetchOutcome::complete;
    }

private:
    // Each range on a connection of its own: several requests multiplexed on
    // one HTTP/2 connection would share the one connection's throttled rate.
    base::Result<void> make_multi() {
        if (const CURLcode code = detail::initialize_curl_once(); code != CURLE_OK)
            return base::Failure{.kind = base::FailureKind::network_failure,
                                 .url = url_,
                                 .detail = QStringLiteral("libcurl could not be initialised: %1")
                                               .arg(QString::fromUtf8(curl_easy_strerror(code)))};
        multi_.reset(curl_multi_init());
        // curl_multi_init reports failure only by a null pointer, so an error code is supplied
        // here for the message.
        if (!multi_)
            return multi_failure(url_, CURLM_OUT_OF_MEMORY);
        if (const CURLMcode code =
                curl_multi_setopt(multi_.get(), CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
            code != CURLM_OK)
            return multi_failure(url_, code);
        return {};
    }

    int allowed_connections() const {
        // With 4 connections configured and no ranges announced, this gives 1 until the first
        // range arrives, then 4. Being kept to one overrides both signs that ranges work and is
        // never undone.
        if (kept_to_one_ || !(ranges_seen_ || options_.ranges_announced))
            return 1;
        return std::max(options_.connections, 1);
    }

    base::Result<void> start_ready_pieces() {
        // When the limit drops to 1 while three requests run, they are left to finish; nothing new
        // starts until active_ is empty.
        while (static_cast<int>(active_.size()) < allowed_connections()) {
            const std::optional<Piece> piece = schedule_.take_ready(Clock::now());
            if (!piece)
                return {};
            if (base::Result<void> started = start(*piece); !started)
                return started;
        }
        return {};
    }

    base::Result<void> start(const Piece& piece) {
        auto request = std::make_unique<PieceRequest>();
        request->piece = piece;
        request->transfer.url = url_;
        request->transfer.from_byte = piece.next;
        // The piece's end is exclusive and the range's last byte inclusive: next 0 and end 100 ask
        // for bytes 0 to 99.
        request->transfer.to_byte = piece.end - 1;
        request->body_sink = [this, &owner = *request](const char* data, std::size_t size,
                                                       const Response& head) {
            return receive(owner, data, size, head);
        };
        request->transfer.sink = &request->body_sink;
        if (base::Result<void> prepared = detail::prepare(request->transfer, detail::Method::get);
            !prepared)
            return prepared;
        if (const CURLMcode code =
                curl_multi_add_handle(multi_.get(), request->transfer.handle.get());
            code != CURLM_OK)
            return multi_failure(url_, code);
        // Only requests already added to the multi handle enter active_, which is what the
        // destructor relies on when it removes them.
        active_.push_back(std::move(request));
        return {};
    }

    // Bytes past the piece's end are not taken: a server may send more than
    // was asked, and the next piece is someone else's.
    bool receive(PieceRequest& request, const char* data, std::size_t size, const Response& head) {
        // The answer is checked on its first bytes only, before any reach the sink, so a whole
        // body or a wrong range is never written at this piece's offset.
        if (!request.in_range) {
            if (!is_range_asked(request.piece, head)) {
                request.refused = true;
                return false;
            }
            request.in_range = true;
            ranges_seen_ = true;
        }
        // With 100 bytes missing and 16384 delivered, 100 are taken.
        const auto taken =
            static_cast<std::size_t>(std::min(static_cast<qint64>(size), request.piece.missing()));
        if (base::Result<void> written = sink_(request.piece.next, data, taken); !written) {
            request.write_failure = std::move(written).error();
            return false;
        }
        // Moved on only after the sink has accepted the bytes. A resumed request starts at next,
        // so bytes that failed to be written are not skipped, and done_ counts no byte twice.
        request.piece.next += static_cast<qint64>(taken);
        done_ += static_cast<qint64>(taken);
        if (progress_)
            progress_(done_);
        return taken == size;
    }

    bool is_range_asked(const Piece& piece, const Response& head) const {
        // The total must match too: a different length means the body is not the one being
        // assembled.
        return head.status == partial_content_status && head.range_first == piece.next &&
               head.range_total == total_;
    }

    base::Result<void> settle_finished_requests() {
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            // Copied now because removing the easy handle below invalidates the message.
            const CURLcode code = message->data.result;
            const auto finished =
                std::find_if(active_.begin(), active_.end(), [message](const auto& request) {
                    return request->transfer.handle.get() == message->easy_handle;
                });
            if (finished == active_.end())
                continue;
            // Taken out of active_ before settling, so that there a non-empty active_ means
            // another connection is still at work; the local pointer keeps the handle alive for
            // the status and error text.
            const std::unique_ptr<PieceRequest> request = std::move(*finished);
            active_.erase(finished);
            curl_multi_remove_handle(multi_.get(), request->transfer.handle.get());
            if (base::Result<void> settled = settle(*request, code); !settled)
                return settled;
        }
        return {};
    }

    // A second connection's failure, whatever it is, says that the server
    // wants no more than one. On the only connection left, a whole answer
    // says that the server serves no ranges, or does no longer; any other
    // refusal, once ranges have come, is taken as the network cutting the
    // piece short.
    base::Result<void> settle(PieceRequest& request, CURLcode code) {
        if (request.write_failure)
            return *request.write_failure;
        // Tested before the code: a transfer stopped for sending more than the piece needed may
        // end in an error although every byte is in place.
        if (request.piece.missing() == 0)
            return {};
        // The second case is an answer that ended normally without giving the sink a byte, such as
        // one with an empty body.
        const bool answered_otherwise = request.refused || (code == CURLE_OK && !request.in_range);
        const bool failed_before_range = code != CURLE_OK && !request.in_range;
        if ((answered_otherwise || failed_before_range) && !active_.empty()) {
            kept_to_one_ = true;
            // Given back without counting a resume or setting a wait, since the connection was
            // refused while another was working, not the piece cut short.
            schedule_.give_back(request.piece);
            return {};
        }
        const long status = status_of(request);
        // Before any range has come, a lone request answered otherwise is enough to give up on
        // ranges. Afterwards only a 200 is: a 503, say, goes on to resume_later().
        if (answered_otherwise && (!ranges_seen_ || status == whole_body_status)) {
            refused_everywhere_ = true;
            return {};
        }
        // Errors that would recur, by is_transient_code(), end the whole fetch at once instead of
        // using up the resumes.
        if (code != CURLE_OK && !answered_otherwise && !detail::is_transient_code(code))
            return detail::describe_failure(code, request.transfer);
        return resume_later(request.piece, why_cut_short(request, code, status));
    }

    static long status_of(PieceRequest& request) {
        // Stays 0 when the connection failed before any response arrived.
        long status = 0;
        curl_easy_getinfo(request.transfer.handle.get(), CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    static QString why_cut_short(const PieceRequest& request, CURLcode code, long status) {
        if (!request.in_range)
            return QStringLiteral("The server answered the range with status %1.").arg(status);
        if (code != CURLE_OK)
            return detail::describe_failure(code, request.transfer).detail;
        return QStringLiteral("The server ended the range early.");
    }

    base::Result<void> resume_later(Piece piece, const QString& why) {
        ++piece.resumes;
        // The count travels with the piece and is not reset when bytes arrive. With max_resumes 3,
        // the fourth cut fails the fetch: one first request and three resumes, reported as 4
        // attempts.
        if (piece.resumes > policy_.max_resumes)
            return base::Failure{
                .kind = base::FailureKind::download_cut_short,
                .url = url_,
                .number = piece.resumes,
                .detail = QStringLiteral("The range up to byte %1 of %2 stopped at byte %3 "
                                         "after %4 attempts. The last one: %5")
                              .arg(piece.end)
                              .arg(total_)
                              .arg(piece.next)
                              .arg(piece.resumes)
                              .arg(why)};
        // Only this piece waits; others that are ready can use the free connection meanwhile.
        piece.not_before = Clock::now() + policy_.wait_before(piece.resumes);
        schedule_.give_back(piece);
        return {};
    }

    // Until the soonest waiting piece may start, when a connection is free
    // for it; libcurl shortens the wait for its own timers.
    std::chrono::milliseconds poll_timeout() const {
        // With no free connection a ready piece could not start anyway, and a timeout of 0 for it
        // would make the loop spin.
        if (static_cast<int>(active_.size()) >= allowed_connections())
            return longest_poll;
        const std::optional<Clock::time_point> ready = schedule_.next_ready();
        if (!ready)
            return longest_poll;
        // Rounded up, so that 0.4 ms left waits 1 ms instead of polling with 0 until the time
        // comes. A time already past is clamped to 0, and 900 ms to 200.
        const auto until_ready =
            std::chrono::ceil<std::chrono::milliseconds>(*ready - Clock::now());
        return std::clamp(until_ready, std::chrono::milliseconds(0), longest_poll);
    }

    // The URL, sink and progress callback are references to the caller's arguments, so this object
    // must not outlive the fetch_in_pieces() call that creates it.
    const QString& url_;
    const qint64 total_;
    const PositionalSink& sink_;
    const std::function<void(qint64)>& progress_;
    const PieceFetchOptions options_;
    CurlMulti multi_;
    PieceSchedule schedule_;
    const ResumePolicy policy_;
    // Held by pointer so that requests keep their addresses when the vector grows or erases;
    // libcurl and the sinks point into them.
    std::vector<std::unique_ptr<PieceRequest>> active_;
    qint64 done_ = 0;
    // Set by the first range that matches, on whichever connection, and never cleared.
    bool ranges_seen_ = false;
    bool kept_to_one_ = false;
    bool refused_everywhere_ = false;
};

} // namespace

base::Result<PieceFetchOutcome> fetch_in_pieces(const QString& url, qint64 total,
                                                const PositionalSink& sink,
                                                const std::function<void(qint64 done)>& progress,
                                                const PieceFetchOptions& options) {
    return PieceFetch(url, total, sink, progress, options).run();
}

} // namespace platform::net
