#pragma once

#include "platform/base/c_handle.h"
#include "platform/base/operation_error.h"
#include "platform/base/result.h"
#include "platform/net/http.h"

#include <QString>

#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <optional>

// One libcurl request as http.cpp and the piece fetch both make it: the same
// options, headers read the same way, failures described the same way.
namespace platform::net::detail {

using CurlEasy = base::CHandle<CURL, curl_easy_cleanup>;

enum class Method { head, get };

// One request: its own handle, the error buffer libcurl writes into (declared
// first so it outlives the handle) and what the callbacks gather. The
// callbacks hold its address: it stays where it was prepared.
struct Transfer {
    std::array<char, CURL_ERROR_SIZE> error_buffer{};
    CurlEasy handle;
    QString url;
    Response response;
    qint64 from_byte = 0;
    qint64 to_byte = -1; // the last byte asked for, when the range has an end
    std::size_t body_cap = 0;
    const BodySink* sink = nullptr;
    bool response_started = false;
    // The cap or the sink had enough: libcurl reports a write error, but the
    // answer is whole as far as the caller is concerned.
    bool stopped_early = false;
    // Kept in the write callback, which cannot carry it across libcurl.
    std::optional<base::Failure> sink_failure;
};

// curl_global_init, once per process whichever thread asks first; its
// failure names the address that could not be asked for.
[[nodiscard]] base::Result<void> initialize_curl_once(const QString& url);

// Creates the handle and sets every option; fails when libcurl cannot be made
// ready, a fault of no address.
[[nodiscard]] base::Result<void> prepare(Transfer& transfer, Method method);

// What the final answer's status line and headers said.
void read_response_info(Transfer& transfer);

// What a finished request came to, given libcurl's code: the sink's own
// failure, libcurl's, or an answer, one stopped early on purpose included.
[[nodiscard]] base::Result<void> outcome(CURLcode code, const Transfer& transfer);

// The failure keeps libcurl's code in its number: is_transient reads it there.
base::Failure describe_failure(CURLcode code, const Transfer& transfer);

[[nodiscard]] bool is_transient_code(CURLcode code);

} // namespace platform::net::detail
