#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

// Blocking HTTP(S) over libcurl. Redirects are followed (at most 10, https
// only), TLS is always verified against the system store, or against
// SSL_CERT_FILE when that is set. Every call uses its own curl handle.
namespace http {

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
    QByteArray body;            // empty for HEAD and for streamed bodies
    bool body_capped = false;   // the body was longer than the cap; this is not an error
    QString content_type;       // as the server sent it, may be empty
    QString effective_url;      // after redirects
    qint64 content_length = -1; // announced length, -1 when unknown
    qint64 received = 0;        // body bytes seen
};

struct Result {
    std::optional<Response> response; // no value: the request failed
    QString error;                    // why, when it failed
};

inline constexpr std::size_t default_body_cap = 1024 * 1024;

Result head(const QString& url);
Result get(const QString& url, std::size_t body_cap = default_body_cap);

// Receives the body in pieces; returning false aborts the transfer as an error.
// It is called only once the final (post-redirect) response has started. An
// exception thrown by the sink aborts the transfer and leaves get_streamed.
using BodySink = std::function<bool(const char* data, std::size_t size, const Response& head)>;

// GET whose body goes to sink instead of being collected.
Result get_streamed(const QString& url, const BodySink& sink);

} // namespace http
