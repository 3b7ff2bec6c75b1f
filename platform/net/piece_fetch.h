#pragma once

#include "platform/base/result.h"

#include <QString>

#include <cstddef>
#include <functional>

namespace platform::net {

// Takes `size` bytes that belong at `offset` of the file being filled.
using PositionalSink =
    std::function<base::Result<void>(qint64 offset, const char* data, std::size_t size)>;

struct PieceFetchOptions {
    int connections = 6;
    qint64 piece_size = 4LL << 20;
    // Without the server's word that it serves ranges, one connection asks
    // first and the others follow once a range has come back.
    bool ranges_announced = false;
};

enum class PieceFetchOutcome {
    complete,
    // The server would not serve ranges at all: the bytes already given stay
    // where they are, but the file has to be fetched whole.
    ranges_refused,
};

// Fetches the `total` bytes behind `url` in ranges over several connections
// at once (libcurl's multi interface, on the calling thread), handing each
// range's bytes to `sink` at their offset. A piece cut short is asked for again
// from where it stopped, as net::resume_policy() allows. A server that refuses
// a range on one connection while another is working (another status than
// 206, a range other than the one asked, a connection error) is kept to one
// connection from then on. `progress` is given the bytes received so far
// across all pieces.
base::Result<PieceFetchOutcome> fetch_in_pieces(const QString& url, qint64 total,
                                                const PositionalSink& sink,
                                                const std::function<void(qint64 done)>& progress,
                                                const PieceFetchOptions& options);

} // namespace platform::net
