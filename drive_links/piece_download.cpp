#include "drive_links/piece_download.h"

#include <utility>

using namespace platform;

namespace {

constexpr qint64 smallest_length_in_pieces = 16LL << 20;
// The service throttles each connection. Against a host holding each one to
// 16 MiB/s, eight connections fetched 256 MiB about a fifth faster than six;
// more would ask more of the server than the eight that common download
// tools open.
constexpr int connection_count = 8;
// Small enough that the last pieces, the ones the others wait for, are short;
// large enough that the request for each costs little on a distant server.
constexpr qint64 piece_size = 2LL << 20;

} // namespace

bool is_worth_pieces(qint64 length) {
    return length >= smallest_length_in_pieces;
}

base::Result<net::PieceFetchOutcome> download_in_pieces(const QString& url, qint64 total,
                                                        bool ranges_announced,
                                                        DownloadTargetFile& file,
                                                        base::ThrottledProgress& progress) {
    const net::PositionalSink write = [&file](qint64 offset, const char* data, std::size_t size) {
        return file.write_at(offset, data, static_cast<qint64>(size));
    };
    const auto report = [&progress, total](qint64 done) {
        progress.offer([done, total] { return std::pair{done, total}; });
    };
    return net::fetch_in_pieces(url, total, write, report,
                                {.connections = connection_count,
                                 .piece_size = piece_size,
                                 .ranges_announced = ranges_announced});
}
