#pragma once

#include "platform/base/operation_error.h"
#include "platform/base/result.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>

// Blocking HTTP(S) over libcurl. Redirects are followed (at most 10, https
// only), TLS is always verified against the system store, or against
// SSL_CERT_FILE when that is set. Every call uses its own curl handle. A
// request that fails gives a Failure whose url is the request's and whose
// number is libcurl's error code (-1 when the request could not be set up).
namespace platform::net {

struct Limits {
    std::chrono::seconds connect_timeout{15};
    // A transfer slower than one byte per second for this long is aborted.
    std::chrono::seconds stall_timeout{30};
};

// Process-wide; set before any request is made (tests shorten them).
void set_limits(const Limits& limits);
Limits limits();

struct Response {
    long status = 0;
    QByteArray body;                // empty for HEAD and for streamed bodies
    bool body_capped = false;       // the body was longer than the cap; this is not an error
    QString content_type;           // as the server sent it, may be empty
    QByteArray content_disposition; // likewise
    QString effective_url;          // after redirects
    qint64 content_length = -1;     // announced length, -1 when unknown
    // From Content-Range (a 206 answer): the first byte sent and the length
    // of the whole body; -1 when absent or, for the length, unknown ("*").
    qint64 range_first = -1;
    qint64 range_total = -1;
    bool accepts_ranges = false; // "Accept-Ranges: bytes"
};

inline constexpr std::size_t default_body_cap = 1024 * 1024;
inline constexpr long partial_content_status = 206;

[[nodiscard]] inline bool is_success_status(long status) {
    return status >= 200 && status < 300;
}

// Whether the answer is the part of a body of `total` bytes (any length when
// negative) that starts at byte `first`, as a ranged request asked.
[[nodiscard]] bool is_range_from(const Response& head, qint64 first, qint64 total);

[[nodiscard]] base::Result<Response> head(const QString& url);
// Asks for the first body_cap bytes only (Range), so a server that honours it
// answers 206 and sends no more; the body is capped there in any case.
[[nodiscard]] base::Result<Response> get(const QString& url,
                                         std::size_t body_cap = default_body_cap);

// What a body sink wants after the bytes it was given.
enum class Wanted { more, enough };

// Receives the body in pieces, once the final (post-redirect) answer has
// started. Having had enough ends the transfer as an answer; a failure ends it
// too, and is what get_streamed gives.
using BodySink =
    std::function<base::Result<Wanted>(const char* data, std::size_t size, const Response& head)>;

// GET whose body goes to sink instead of being collected. A from_byte above 0
// asks only for the bytes from there on (Range: bytes=from_byte-); the server
// may still answer with the whole body, or with a range of its own choosing,
// so the caller checks status, range_first and range_total.
[[nodiscard]] base::Result<Response> get_streamed(const QString& url, const BodySink& sink,
                                                  qint64 from_byte = 0);

// Whether a request that failed may well succeed later: the network failed it
// (no connection, a reset, a stall or fewer bytes than announced). A refused
// certificate, a redirect loop or a refused address is the same next time.
[[nodiscard]] bool is_transient(const base::Failure& failure);

} // namespace platform::net
