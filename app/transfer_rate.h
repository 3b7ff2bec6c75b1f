#pragma once

#include <QtGlobal>

#include <chrono>
#include <deque>
#include <optional>

// The speed of a transfer over its last few seconds, and the time it still
// needs at that speed. Over the whole transfer the speed would lag behind a
// network that slows down or picks up; over the last report alone it would
// jump about with every pause of the disk or the network.
class TransferRate {
public:
    static constexpr std::chrono::milliseconds window{5000};
    // A speed measured over less would be a guess.
    static constexpr std::chrono::milliseconds shortest_span{250};

    // `at`: since the transfer started; `done`: its bytes so far. A count
    // lower than the last means the transfer started over.
    void add(std::chrono::milliseconds at, qint64 done);

    std::optional<double> bytes_per_second() const;
    // Rounded up to a whole second; none while there is no speed to go by.
    std::optional<std::chrono::seconds> time_left(qint64 total) const;

private:
    struct Sample {
        std::chrono::milliseconds at;
        qint64 done;
    };
    std::deque<Sample> samples_;
};
