/*
 * Runs each request on a libcurl transfer of its own and blocks until it ends. The request calls
 * differ only in the method, cap, sink and offset they hand to perform(), which prepares the
 * transfer, runs it, turns libcurl's code into a result and reads the response details. The
 * timeouts are shared by the whole process behind a mutex.
 */
#include "platform/net/http.h"

#include "platform/net/detail/easy_transfer.h"

#include <curl/curl.h>

#include <mutex>
#include <utility>

namespace platform::net {

namespace {

using detail::Method;

std::mutex limits_mutex;
Limits current_limits;

// A ranged answer gives the whole body's length, so a body cut off by the
// range is known to be capped as surely as one cut off here.
void note_capped_range(Response& response) {
    // With 1000 bytes kept and a range_total of 5000 the flag is set; an unknown total of -1
    // leaves it as it was.
    if (response.status == partial_content_status && response.range_total > response.body.size())
        response.body_capped = true;
}

base::Result<Response> perform(Method method, const QString& url, std::size_t body_cap,
                               const BodySink* sink, qint64 from_byte = 0) {
    detail::Transfer transfer;
    transfer.url = url;
    transfer.body_cap = body_cap;
    transfer.sink = sink;
    transfer.from_byte = from_byte;
    if (base::Result<void> prepared = detail::prepare(transfer, method); !prepared)
        return std::move(prepared).error();

    const CURLcode code = curl_easy_perform(transfer.handle.get());
    if (base::Result<void> ended = detail::outcome(code, transfer); !ended)
        return std::move(ended).error();
    detail::read_response_info(transfer);
    // A streamed body leaves response.body empty, so with a sink any announced total above 0 would
    // pass for a capped body.
    if (!sink)
        note_capped_range(transfer.response);
    return std::move(transfer.response);
}

} // namespace

void set_limits(const Limits& limits) {
    const std::lock_guard lock(limits_mutex);
    current_limits = limits;
}

Limits limits() {
    const std::lock_guard lock(limits_mutex);
    return current_limits;
}

bool is_range_from(const Response& head, qint64 first, qint64 total) {
    // For first 1000 and total 5000, only a 206 starting at byte 1000 of 5000 fits; a negative
    // total accepts any length.
    return head.status == partial_content_status && head.range_first == first &&
           (total < 0 || head.range_total == total);
}

base::Result<Response> head(const QString& url) {
    return perform(Method::head, url, 0, nullptr);
}

base::Result<Response> get(const QString& url, std::size_t body_cap) {
    return perform(Method::get, url, body_cap, nullptr);
}

base::Result<Response> get_streamed(const QString& url, const BodySink& sink, qint64 from_byte) {
    return perform(Method::get, url, 0, &sink, from_byte);
}

// Only the kinds a request's own failure takes: any other failure's number
// means something else.
bool is_transient(const base::Failure& failure) {
    const bool failed_request = failure.kind == base::FailureKind::connection_failed ||
                                failure.kind == base::FailureKind::server_too_slow ||
                                failure.kind == base::FailureKind::network_failure;
    // A number of -1 means the request could not be set up, so it is ruled out before the cast to
    // a libcurl code.
    return failed_request && failure.number >= 0 &&
           detail::is_transient_code(static_cast<CURLcode>(failure.number));
}

} // namespace platform::net
