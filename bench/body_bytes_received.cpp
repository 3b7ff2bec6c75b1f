// The link check hands back only the name it found. To learn how much of the
// body it read, the link line (-Wl,--wrap=curl_easy_perform) routes the
// product code's calls to curl_easy_perform through here, where the handle's
// own count is read once the transfer is over. The product code is unchanged.

#include "bench/body_bytes_received.h"

#include <curl/curl.h>

#include <atomic>

namespace {

std::atomic<std::int64_t> total_body_bytes{0};

} // namespace

extern "C" CURLcode __real_curl_easy_perform(CURL* handle);

extern "C" CURLcode __wrap_curl_easy_perform(CURL* handle) {
    const CURLcode result = __real_curl_easy_perform(handle);
    curl_off_t body_bytes = 0;
    if (curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &body_bytes) == CURLE_OK)
        total_body_bytes += body_bytes;
    return result;
}

std::int64_t body_bytes_received() {
    return total_body_bytes;
}
