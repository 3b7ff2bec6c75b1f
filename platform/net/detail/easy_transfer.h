#pragma once

#include "platform/base/c_handle.h"
#include "platform/base/operation_error.h"
#include "platform/base/result.h"
#include "platform/net/http.h"

#include <QString>

#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <exception>

// One libcurl request as http.cpp and the piece fetch both make it: the same
// options, headers read the same way, failures described the same way.
namespace platform::net::detail {

using CurlEasy = base::CHandle<CURL, curl_easy_cleanup>;

enum class Method { head, get };

struct ContentRange {
    qint64 first = -1;
    qint64 total = -1;
};

// One request: its own handle, the error buffer libcurl writes into (declared
// first so it outlives the handle) and what the callbacks gather. The
// callbacks hold its address: it stays where it was prepared.
struct Transfer {
    std::array<char, CURL_ERROR_SIZE> error_buffer{};
    CurlEasy handle;
    QString url;
    Response response;
    QString content_type;       // of the latest answer's headers
    QByteArray content_disposition; // likewise
    qint64 content_length = -1; // likewise
    ContentRange content_range; // likewise
    bool accepts_ranges = false; // likewise
    qint64 from_byte = 0;
    qint64 to_byte = -1; // the last byte asked for, when the range has an end
    std::size_t body_cap = 0;
    const BodySink* sink = nullptr;
    bool response_started = false;
    std::exception_ptr sink_failure;
};

// curl_global_init, once per process whichever thread asks first.
CURLcode initialize_curl_once();

// Creates the handle and sets every option; fails when libcurl cannot be made
// ready, a fault of no address.
base::Result<void> prepare(Transfer& transfer, Method method);

// What the final answer's status line and headers said.
void read_response_info(Transfer& transfer);

// The failure keeps libcurl's code in its number: is_transient reads it there.
base::Failure describe_failure(CURLcode code, const Transfer& transfer);

bool is_transient_code(CURLcode code);

} // namespace platform::net::detail
