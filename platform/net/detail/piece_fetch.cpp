#include "platform/net/detail/piece_fetch.h"

#include "platform/base/c_handle.h"
#include "platform/base/stop_signal.h"
#include "platform/net/detail/easy_transfer.h"
#include "platform/net/http.h"
#include "platform/net/piece_schedule.h"
#include "platform/net/resume_policy.h"

#include <QByteArray>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform::net::detail {

namespace {

using Clock = std::chrono::steady_clock;
using CurlMulti = base::CHandle<CURLM, curl_multi_cleanup>;

constexpr qint64 smallest_length_in_pieces = 16LL << 20;
// The service throttles each connection. Against a host holding each one to
// 16 MiB/s, eight connections fetched 256 MiB about a fifth faster than six;
// more would ask more of the server than the eight that common download
// tools open.
constexpr int connection_count = 8;
// Small enough that the last pieces, the ones the others wait for, are short;
// large enough that the request for each costs little on a distant server.
constexpr qint64 piece_size = 2LL << 20;
// libcurl hands a range over in pieces of one TLS record at most; a write per
// piece would cost two system calls (a seek and a write) every 16 KiB.
constexpr qsizetype write_size = 1024 * 1024;
constexpr long whole_body_status = 200;
// Waits are cut into slices no longer than this, so that a piece whose wait
// before resuming ends is started without much delay, and a Cancel is seen
// at once.
constexpr std::chrono::milliseconds longest_poll{200};

// One range in flight on its own connection. Its bytes wait in `unwritten`
// up to `piece.next`, so that they reach the file in few writes.
struct PieceRequest {
    Piece piece;
    Transfer transfer;
    BodySink body_sink;
    QByteArray unwritten;
    bool in_range = false; // the range asked for has started to come
    bool refused = false;  // something else came instead
};

base::Failure multi_failure(const QString& url, CURLMcode code) {
    return {.kind = base::FailureKind::network_failure,
            .url = url,
            .detail = QStringLiteral("libcurl could not run the transfers for %1: %2")
                          .arg(url, QString::fromUtf8(curl_multi_strerror(code)))};
}

class PieceFetch {
public:
    PieceFetch(const QString& url, qint64 total, bool ranges_announced, DownloadTargetFile& file,
               base::ThrottledProgress& progress)
        : url_(url), total_(total), ranges_announced_(ranges_announced), file_(file),
          progress_(progress), schedule_(total, piece_size), policy_(resume_policy()) {}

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
            if (base::run_stop_signal().requested())
                return base::cancelled_failure(QStringLiteral("the download of ") + url_);
            if (base::Result<void> started = start_ready_pieces(); !started)
                return std::move(started).error();
            int running = 0;
            if (const CURLMcode code = curl_multi_perform(multi_.get(), &running); code != CURLM_OK)
                return multi_failure(url_, code);
            if (base::Result<void> settled = settle_finished_requests(); !settled)
                return std::move(settled).error();
            if (refused_everywhere_ || (schedule_.is_empty() && active_.empty()))
                break;
            const auto wait = static_cast<int>(poll_timeout().count());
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
        if (base::Result<void> initialized = initialize_curl_once(url_); !initialized)
            return initialized;
        multi_.reset(curl_multi_init());
        if (!multi_)
            return multi_failure(url_, CURLM_OUT_OF_MEMORY);
        if (const CURLMcode code =
                curl_multi_setopt(multi_.get(), CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
            code != CURLM_OK)
            return multi_failure(url_, code);
        return {};
    }

    int allowed_connections() const {
        if (kept_to_one_ || !(ranges_seen_ || ranges_announced_))
            return 1;
        return connection_count;
    }

    base::Result<void> start_ready_pieces() {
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
        request->transfer.to_byte = piece.end - 1;
        request->body_sink = [this, &owner = *request](const char* data, std::size_t size,
                                                       const Response& head) {
            return receive(owner, data, size, head);
        };
        request->transfer.sink = &request->body_sink;
        request->unwritten = take_buffer();
        if (base::Result<void> prepared = prepare(request->transfer, Method::get); !prepared)
            return prepared;
        if (const CURLMcode code =
                curl_multi_add_handle(multi_.get(), request->transfer.handle.get());
            code != CURLM_OK)
            return multi_failure(url_, code);
        active_.push_back(std::move(request));
        return {};
    }

    // Bytes past the piece's end are not taken: a server may send more than
    // was asked, and the next piece is someone else's.
    base::Result<Wanted> receive(PieceRequest& request, const char* data, std::size_t size,
                                 const Response& head) {
        if (!request.in_range) {
            if (!is_range_from(head, request.piece.next, total_)) {
                request.refused = true;
                return Wanted::enough;
            }
            request.in_range = true;
            ranges_seen_ = true;
        }
        const auto taken =
            static_cast<std::size_t>(std::min(static_cast<qint64>(size), request.piece.missing()));
        // Written out before the buffer would have to grow past its room.
        if (request.unwritten.size() + static_cast<qsizetype>(taken) > write_size)
            if (base::Result<void> written = write_out(request); !written)
                return std::move(written).error();
        request.unwritten.append(data, static_cast<qsizetype>(taken));
        request.piece.next += static_cast<qint64>(taken);
        done_ += static_cast<qint64>(taken);
        progress_.offer([this] { return std::pair{done_, total_}; });
        return taken == size ? Wanted::more : Wanted::enough;
    }

    // The bytes kept so far end where the piece now stands.
    base::Result<void> write_out(PieceRequest& request) {
        const qint64 size = request.unwritten.size();
        if (size == 0)
            return {};
        if (base::Result<void> written =
                file_.write_at(request.piece.next - size, request.unwritten.constData(), size);
            !written)
            return written;
        request.unwritten.resize(0); // unlike clear(), keeps the reserved room
        return {};
    }

    base::Result<void> settle_finished_requests() {
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            const CURLcode code = message->data.result;
            const auto finished =
                std::find_if(active_.begin(), active_.end(), [message](const auto& request) {
                    return request->transfer.handle.get() == message->easy_handle;
                });
            if (finished == active_.end())
                continue;
            const std::unique_ptr<PieceRequest> request = std::move(*finished);
            active_.erase(finished);
            curl_multi_remove_handle(multi_.get(), request->transfer.handle.get());
            base::Result<void> settled = settle(*request, code);
            spare_buffers_.push_back(std::move(request->unwritten));
            if (!settled)
                return settled;
        }
        return {};
    }

    // A piece's buffer serves the next piece: one freed and made again would
    // cost its megabyte of fresh pages each time, since the allocator gives a
    // block that large back to the system.
    QByteArray take_buffer() {
        if (spare_buffers_.empty()) {
            QByteArray buffer;
            buffer.reserve(write_size);
            return buffer;
        }
        QByteArray buffer = std::move(spare_buffers_.back());
        spare_buffers_.pop_back();
        buffer.resize(0); // unlike clear(), keeps the reserved room
        return buffer;
    }

    // A second connection's failure, whatever it is, says that the server
    // wants no more than one. On the only connection left, a whole answer
    // says that the server serves no ranges, or does no longer; any other
    // refusal, once ranges have come, is taken as the network cutting the
    // piece short.
    base::Result<void> settle(PieceRequest& request, CURLcode finished_code) {
        if (request.transfer.sink_failure)
            return *request.transfer.sink_failure;
        if (base::Result<void> written = write_out(request); !written)
            return written;
        if (request.piece.missing() == 0)
            return {};
        // Stopped here on purpose: what came instead is in `refused`.
        const CURLcode code = request.transfer.stopped_early ? CURLE_OK : finished_code;
        const bool answered_otherwise = request.refused || (code == CURLE_OK && !request.in_range);
        const bool failed_before_range = code != CURLE_OK && !request.in_range;
        if ((answered_otherwise || failed_before_range) && !active_.empty()) {
            kept_to_one_ = true;
            schedule_.give_back(request.piece);
            return {};
        }
        const long status = status_of(request);
        if (answered_otherwise && (!ranges_seen_ || status == whole_body_status)) {
            refused_everywhere_ = true;
            return {};
        }
        if (code != CURLE_OK && !answered_otherwise && !is_transient_code(code))
            return describe_failure(code, request.transfer);
        return resume_later(request.piece, why_cut_short(request, code, status));
    }

    static long status_of(PieceRequest& request) {
        long status = 0;
        curl_easy_getinfo(request.transfer.handle.get(), CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    static QString why_cut_short(const PieceRequest& request, CURLcode code, long status) {
        if (!request.in_range)
            return QStringLiteral("The server answered the range with status %1.").arg(status);
        if (code != CURLE_OK)
            return describe_failure(code, request.transfer).detail;
        return QStringLiteral("The server ended the range early.");
    }

    base::Result<void> resume_later(Piece piece, const QString& why) {
        ++piece.resumes;
        const base::Result<std::chrono::milliseconds> wait =
            policy_.wait_or_give_up(piece.resumes, piece.next, total_, why);
        if (!wait)
            return wait.error();
        piece.not_before = Clock::now() + *wait;
        schedule_.give_back(piece);
        return {};
    }

    // Until the soonest waiting piece may start, when a connection is free
    // for it; libcurl shortens the wait for its own timers.
    std::chrono::milliseconds poll_timeout() const {
        if (static_cast<int>(active_.size()) >= allowed_connections())
            return longest_poll;
        const std::optional<Clock::time_point> ready = schedule_.next_ready();
        if (!ready)
            return longest_poll;
        const auto until_ready =
            std::chrono::ceil<std::chrono::milliseconds>(*ready - Clock::now());
        return std::clamp(until_ready, std::chrono::milliseconds(0), longest_poll);
    }

    const QString& url_;
    const qint64 total_;
    const bool ranges_announced_;
    DownloadTargetFile& file_;
    base::ThrottledProgress& progress_;
    CurlMulti multi_;
    PieceSchedule schedule_;
    const ResumePolicy policy_;
    std::vector<std::unique_ptr<PieceRequest>> active_;
    std::vector<QByteArray> spare_buffers_;
    qint64 done_ = 0;
    bool ranges_seen_ = false;
    bool kept_to_one_ = false;
    bool refused_everywhere_ = false;
};

} // namespace

bool is_worth_pieces(qint64 length) {
    return length >= smallest_length_in_pieces;
}

base::Result<PieceFetchOutcome> fetch_in_pieces(const QString& url, qint64 total,
                                                bool ranges_announced, DownloadTargetFile& file,
                                                base::ThrottledProgress& progress) {
    return PieceFetch(url, total, ranges_announced, file, progress).run();
}

} // namespace platform::net::detail
