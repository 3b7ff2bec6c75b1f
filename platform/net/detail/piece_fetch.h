#pragma once

#include "platform/base/byte_progress.h"
#include "platform/base/result.h"
#include "platform/net/detail/download_target_file.h"

#include <QString>

namespace platform::net::detail {

// Below this length one connection is as fast: the requests of the other
// connections would cost more than they save.
[[nodiscard]] bool is_worth_pieces(qint64 length);

enum class PieceFetchOutcome {
    complete,
    // The server would not serve ranges at all: the file holds an unknown part
    // of the bytes and has to be fetched whole.
    ranges_refused,
};

// Fetches the `total` bytes behind `url` in ranges over several connections
// at once (libcurl's multi interface, on the calling thread), writing each
// range at its offset of `file`. A piece cut short is asked for again from
// where it stopped, as net::resume_policy() allows. Without the server's word
// that it serves ranges (`ranges_announced`), one connection asks first and
// the others follow once a range has come back. A server that refuses a range
// on one connection while another is working (another status than 206, a
// range other than the one asked, a connection error) is kept to one
// connection from then on. `progress` is offered the bytes received so far
// across all pieces.
[[nodiscard]] base::Result<PieceFetchOutcome> fetch_in_pieces(const QString& url, qint64 total,
                                                              bool ranges_announced,
                                                              DownloadTargetFile& file,
                                                              base::ThrottledProgress& progress);

} // namespace platform::net::detail
