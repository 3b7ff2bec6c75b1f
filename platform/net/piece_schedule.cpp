/*
 * Keeps the ranges of a file sorted by offset, so that a front-to-back search finds the lowest
 * ready one; a range leaves the vector when taken and returns to its sorted place through
 * give_back().
 */
#include "platform/net/piece_schedule.h"

#include <algorithm>

namespace platform::net {

PieceSchedule::PieceSchedule(qint64 total, qint64 piece_size) {
    // A total of 10 in pieces of 4 gives 0-4, 4-8 and 8-10, and a total of 0 gives none.
    // piece_size must be positive for the loop to end.
    for (qint64 start = 0; start < total; start += piece_size)
        pieces_.push_back({.next = start, .end = std::min(start + piece_size, total)});
}

std::optional<Piece> PieceSchedule::take_ready(std::chrono::steady_clock::time_point now) {
    const auto ready = std::find_if(pieces_.begin(), pieces_.end(),
                                    [now](const Piece& piece) { return piece.not_before <= now; });
    if (ready == pieces_.end())
        return std::nullopt;
    const Piece piece = *ready;
    pieces_.erase(ready);
    return piece;
}

void PieceSchedule::give_back(const Piece& piece) {
    const auto place = std::find_if(pieces_.begin(), pieces_.end(), [&piece](const Piece& other) {
        return other.next > piece.next;
    });
    pieces_.insert(place, piece);
}

std::optional<std::chrono::steady_clock::time_point> PieceSchedule::next_ready() const {
    if (pieces_.empty())
        return std::nullopt;
    // This can lie in the past: a piece that never waited carries the clock's epoch.
    return std::min_element(pieces_.begin(), pieces_.end(),
                            [](const Piece& left, const Piece& right) {
                                return left.not_before < right.not_before;
                            })
        ->not_before;
}

} // namespace platform::net
