#include "drive_links/piece_download.h"

#include <utility>

using namespace platform;

namespace {

constexpr qint64 smallest_length_in_pieces = 16LL << 20;
// The service throttles each connection; more connections than this gained
// nothing measurable and cost the server more.
constexpr int connection_count = 6;
// Small enough that a fast connection takes a larger share of the file, large
// enough that a request per piece costs little.
constexpr qint64 piece_size = 4LL << 20;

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
