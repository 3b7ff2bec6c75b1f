#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>
#include <vector>

namespace platform::net {

// A range of a file still to be fetched: from `next` up to, not including,
// `end`. A piece that was cut short keeps what it received and waits before
// it is asked for again.
struct Piece {
    qint64 next = 0;
    qint64 end = 0;
    int resumes = 0;
    std::chrono::steady_clock::time_point not_before{};

    qint64 missing() const { return end - next; }
};

// The pieces of a file not yet handed to a connection, lowest offset first,
// so that the file fills from its start as a single transfer would.
class PieceSchedule {
public:
    PieceSchedule(qint64 total, qint64 piece_size);

    // The lowest piece ready at `now`, out of the schedule; none while every
    // remaining piece waits.
    std::optional<Piece> take_ready(std::chrono::steady_clock::time_point now);
    void give_back(const Piece& piece);

    bool is_empty() const { return pieces_.empty(); }
    // When the soonest waiting piece is ready; none when nothing waits.
    std::optional<std::chrono::steady_clock::time_point> next_ready() const;

private:
    std::vector<Piece> pieces_;
};

} // namespace platform::net
