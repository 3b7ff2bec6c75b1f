#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>
#include <utility>

namespace platform::base {

// How far a long transfer (download, extraction, copy) has come: bytes done
// out of a total, the total negative while unknown (a download without a
// length). Called on the transferring threads; an empty one is never called.
using ByteProgress = std::function<void(qint64 done, qint64 total)>;

// Passes counts on to a ByteProgress at most every `interval`, plus the last
// one of a transfer, so that its receiver is neither slowed nor flooded.
// Several threads may offer counts at once: a thread that finds a report due
// while another is making one skips it rather than wait, and reports never
// overlap, so their counts never go down unless the transfer itself restarts.
class ThrottledProgress {
public:
    static constexpr std::chrono::milliseconds interval{100};

    explicit ThrottledProgress(ByteProgress progress);

    bool is_wanted() const { return static_cast<bool>(progress_); }

    // Any thread. `count` is called only when a report is due, so that
    // nothing is read or computed for the skipped ones.
    template <typename Count> void offer(const Count& count) {
        if (is_wanted() && is_due() && take_turn()) {
            const auto [done, total] = count();
            report_and_end_turn(done, total);
        }
    }

    // Always reported; once every other thread has stopped offering.
    void report_last(qint64 done, qint64 total);

private:
    bool is_due() const;
    bool take_turn();
    void report_and_end_turn(qint64 done, qint64 total);

    ByteProgress progress_;
    std::atomic<std::chrono::steady_clock::rep> next_due_{0};
    std::atomic_flag reporting_;
};

// Bytes written by several threads towards a total known from the start.
class SharedByteCount {
public:
    SharedByteCount(ByteProgress progress, qint64 total);

    // Any thread; never waits.
    void add(qint64 bytes) {
        if (!throttle_.is_wanted())
            return;
        done_.fetch_add(bytes, std::memory_order_relaxed);
        throttle_.offer([this] {
            return std::pair{done_.load(std::memory_order_relaxed), total_};
        });
    }

    // Reports the final count, once every thread has stopped adding.
    void report_last() { throttle_.report_last(done_.load(std::memory_order_relaxed), total_); }

private:
    ThrottledProgress throttle_;
    std::atomic<qint64> done_{0};
    const qint64 total_;
};

} // namespace platform::base
