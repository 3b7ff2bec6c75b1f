/*
 * Puts worker pool, throttled progress, shared byte count and ordered failures under real threads
 * and checks what their callers rely on. Counter and Gate force the interleavings a test needs, so
 * the outcome rests on order rather than on sleeps. ProgressLog stands in as the receiver of
 * progress, and failures carry their position in the path so that order can be read back. Threads
 * are joined or the pool is idle before results kept in plain containers are compared.
 */
#include "platform/base/byte_progress.h"
#include "platform/base/operation_error.h"
#include "platform/base/ordered_failures.h"
#include "platform/base/worker_pool.h"
#include "tests/fixtures/gate.h"

#include <QList>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;
using Positions = QList<std::uint64_t>;

// A count the threads under test raise and the test thread waits on.
class Counter {
public:
    // The count stays raised, so a raise that comes before wait_for is not lost.
    void raise() {
        {
            const std::lock_guard lock(mutex_);
            ++value_;
        }
        // Notified after the lock is released, so that a woken waiter does not run straight into a
        // mutex still held.
        changed_.notify_all();
    }

    // Returns at once when the value has been reached already. There is no timeout: a count that
    // never gets there hangs the test.
    void wait_for(int value) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return value_ >= value; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int value_ = 0;
};

// What a ByteProgress was told, from whichever thread told it.
struct ProgressLog {
    struct Report {
        qint64 done;
        qint64 total;
        Clock::time_point at;
    };

    std::mutex mutex;
    std::vector<Report> reports;
    // Threads inside the receiver right now. This and overlaps are atomics touched outside the
    // mutex, because taking the lock first would line the callers up and hide the overlap being
    // looked for.
    std::atomic<int> under_way{0};
    std::atomic<int> overlaps{0};

    // The function keeps a pointer to this log, so the log must outlive whatever reports to it;
    // the tests declare it first.
    base::ByteProgress receiver() {
        return [this](qint64 done, qint64 total) {
            // fetch_add gives the value before: 0 for a caller alone in here, 1 for a second one
            // that enters before the first has left.
            if (under_way.fetch_add(1) != 0)
                overlaps.fetch_add(1);
            {
                const std::lock_guard lock(mutex);
                reports.push_back({done, total, Clock::now()});
            }
            under_way.fetch_sub(1);
        };
    }

    // Locked because worker threads poll this while another may be appending. The tests read
    // reports directly only once those threads are joined.
    std::size_t count() {
        const std::lock_guard lock(mutex);
        return reports.size();
    }
};

// The position travels as decimal text in the path, from which named_positions reads it back, up
// to UINT64_MAX.
base::Failure failure_named(std::uint64_t position) {
    return {.kind = base::FailureKind::file_not_written, .path = QString::number(position)};
}

Positions named_positions(const std::vector<base::Failure>& failures) {
    Positions positions;
    for (const base::Failure& failure : failures)
        positions.append(failure.path.toULongLong());
    return positions;
}

// Runs body(index) on `count` threads at once and waits for them all.
template <typename Body> void on_threads(int count, const Body& body) {
    std::vector<std::thread> threads;
    // Each thread gets its own copy of body, but the lambdas passed in capture by reference and so
    // still share the test's state.
    for (int index = 0; index < count; ++index)
        threads.emplace_back(body, index);
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and the ending _data, so
// the two names must be kept in step.
class TestBaseConcurrency : public QObject {
    Q_OBJECT

private slots:
    void pool_runs_every_task_once_data();
    void pool_runs_every_task_once();
    void pool_without_threads_runs_tasks_on_the_caller();
    void pool_runs_tasks_on_its_own_threads_at_once();
    void pool_keeps_a_bounded_queue_data();
    void pool_keeps_a_bounded_queue();
    void pool_runs_what_is_queued_before_it_ends();

    void progress_without_receiver_counts_nothing();
    void progress_reports_the_first_offer_and_the_last();
    void progress_reports_are_spaced_and_never_overlap_data();
    void progress_reports_are_spaced_and_never_overlap();

    void shared_count_never_goes_down_data();
    void shared_count_never_goes_down();

    void failures_come_back_in_walk_order_data();
    void failures_come_back_in_walk_order();
    void first_failure_bounds_the_work_data();
    void first_failure_bounds_the_work();
    void failures_from_many_threads_data();
    void failures_from_many_threads();
};

void TestBaseConcurrency::pool_runs_every_task_once_data() {
    QTest::addColumn<int>("thread_count");
    QTest::addColumn<int>("queue_limit");
    QTest::addColumn<int>("task_count");

    QTest::newRow("no thread") << 0 << 4 << 50;
    QTest::newRow("one thread, a queue of one") << 1 << 1 << 200;
    // 2000 tasks against room for 2 make run() meet a full queue again and again.
    QTest::newRow("more threads than room in the queue") << 4 << 2 << 2000;
    QTest::newRow("a long queue") << 3 << 64 << 2000;
    // With 3 tasks for 8 threads, at least five threads get nothing to do in the loop, and the
    // pool must still count as idle.
    QTest::newRow("fewer tasks than threads") << 8 << 8 << 3;
}

void TestBaseConcurrency::pool_runs_every_task_once() {
    QFETCH(int, thread_count);
    QFETCH(int, queue_limit);
    QFETCH(int, task_count);

    std::vector<std::atomic<int>> runs(task_count);
    base::WorkerPool pool(thread_count, std::size_t(queue_limit));
    // The index is captured by value, since the loop has moved on by the time a queued task runs.
    for (int index = 0; index < task_count; ++index)
        pool.run([&runs, index] { runs[index].fetch_add(1); });
    pool.wait_until_idle();

    QCOMPARE(pool.thread_count(), thread_count);
    // Exactly 1 catches both a lost task (0) and one run twice (2).
    const auto ran_once = [](const std::atomic<int>& count) { return count.load() == 1; };
    QVERIFY(std::all_of(runs.begin(), runs.end(), ran_once));

    // Idle again at once, and still taking tasks.
    pool.wait_until_idle();
    pool.run([&runs] { runs[0].fetch_add(1); });
    pool.wait_until_idle();
    // One run from the loop and one from the task handed in after the pool had gone idle.
    QCOMPARE(runs[0].load(), 2);
}

void TestBaseConcurrency::pool_without_threads_runs_tasks_on_the_caller() {
    base::WorkerPool pool(0, 4);
    std::thread::id ran_on;
    pool.run([&ran_on] { ran_on = std::this_thread::get_id(); });
    // Read without waiting for the pool: with no threads, run() must have finished the task when
    // it returns.
    QCOMPARE(ran_on, std::this_thread::get_id());
}

// As many tasks as threads, each held until all have started: they can only
// all start if each runs on a thread of its own, none on the caller's.
void TestBaseConcurrency::pool_runs_tasks_on_its_own_threads_at_once() {
    constexpr int thread_count = 4;
    Counter started;
    Gate all_started;
    std::mutex mutex;
    std::set<std::thread::id> threads_used;

    // The queue has room for all the tasks, so handing them in does not depend on any of them
    // finishing.
    base::WorkerPool pool(thread_count, thread_count);
    for (int index = 0; index < thread_count; ++index)
        pool.run([&] {
            {
                const std::lock_guard lock(mutex);
                threads_used.insert(std::this_thread::get_id());
            }
            started.raise();
            all_started.wait();
        });
    // The gate may open only after this wait. Opened earlier, one thread could finish a task and
    // take the next, and fewer than four ids would be collected.
    started.wait_for(thread_count);
    all_started.open();
    pool.wait_until_idle();

    QCOMPARE(int(threads_used.size()), thread_count);
    QVERIFY(!threads_used.contains(std::this_thread::get_id()));
}

void TestBaseConcurrency::pool_keeps_a_bounded_queue_data() {
    QTest::addColumn<int>("queue_limit");

    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("seven") << 7;
}

// One thread, its first task held until the producer has handed in a queue's
// worth. While a task runs, the one thread is busy with it and nothing leaves
// the queue, so the producer can have handed in at most the tasks before it,
// the task itself and a full queue.
void TestBaseConcurrency::pool_keeps_a_bounded_queue() {
    QFETCH(int, queue_limit);
    // A limit of 7 gives 150 tasks, so the producer has far more to hand in than the queue can
    // hold.
    const int task_count = 20 * queue_limit + 10;

    // Raised after run() has returned, so a task may start before it is counted itself.
    std::atomic<int> handed_in{0};
    Counter queue_filled;
    // Each task writes only its own slot, so no lock is needed. A task that never ran leaves -1,
    // which fails the lower bound below.
    std::vector<int> handed_in_at_start(task_count, -1);
    {
        base::WorkerPool pool(1, std::size_t(queue_limit));
        std::thread producer([&] {
            for (int index = 0; index < task_count; ++index) {
                pool.run([&, index] {
                    // Without this hold the pool's thread might empty the queue as fast as it
                    // fills. It cannot deadlock: the queue has room for queue_limit tasks even if
                    // this one has not been taken yet.
                    if (index == 0)
                        queue_filled.wait_for(1);
                    handed_in_at_start[index] = handed_in.load();
                });
                // Equality holds for one hand-in only, so the signal is given once.
                if (handed_in.fetch_add(1) + 1 == queue_limit)
                    queue_filled.raise();
            }
        });
        // Joined first, because the pool could also be idle for a moment between two hand-ins.
        producer.join();
        pool.wait_until_idle();
    }

    for (int index = 0; index < task_count; ++index) {
        // The producer counts each task before handing in the next, so when task 5 starts, tasks 0
        // to 4 are counted: at least 5.
        QVERIFY2(handed_in_at_start[index] >= index, qPrintable(QString::number(index)));
        // With a limit of 2, task 5 may see at most 8: the five before it, itself and two in the
        // queue.
        QVERIFY2(handed_in_at_start[index] <= index + 1 + queue_limit,
                 qPrintable(QStringLiteral("task %1 started when %2 were handed in")
                                .arg(index)
                                .arg(handed_in_at_start[index])));
    }
}

void TestBaseConcurrency::pool_runs_what_is_queued_before_it_ends() {
    constexpr int task_count = 500;
    std::atomic<int> ran{0};
    Gate release;
    {
        base::WorkerPool pool(2, task_count);
        // Keeps one of the two threads busy until the gate opens; the other can work through the
        // queue meanwhile.
        pool.run([&] { release.wait(); });
        for (int index = 1; index < task_count; ++index)
            pool.run([&] { ran.fetch_add(1); });
        // Must come before the block ends: the pool's end waits for the first task, which waits
        // for this gate. No wait_until_idle follows, so finishing the queue is left to the
        // destructor.
        release.open();
    }
    // The task that held the gate does not count itself, hence 499 of 500.
    QCOMPARE(ran.load(), task_count - 1);
}

void TestBaseConcurrency::progress_without_receiver_counts_nothing() {
    base::ThrottledProgress progress{base::ByteProgress()};
    QVERIFY(!progress.is_wanted());
    bool counted = false;
    // The function passed to offer does the counting, and must not be called when nobody would
    // receive the result.
    progress.offer([&counted] {
        counted = true;
        return std::pair{qint64(1), qint64(2)};
    });
    progress.report_last(2, 2);
    QVERIFY(!counted);

    base::SharedByteCount bytes(base::ByteProgress(), 10);
    // The adds come to 20 out of a total of 10, with no receiver to call.
    on_threads(4, [&bytes](int) { bytes.add(5); });
    bytes.report_last();
}

// A transfer shows its start at once and always its end, however soon after.
void TestBaseConcurrency::progress_reports_the_first_offer_and_the_last() {
    ProgressLog log;
    base::ThrottledProgress progress(log.receiver());
    QVERIFY(progress.is_wanted());

    progress.offer([] { return std::pair{qint64(3), qint64(100)}; });
    // Follows the first report at once, so it gets through only if the last report is exempt from
    // the spacing.
    progress.report_last(100, 100);

    QCOMPARE(log.count(), std::size_t(2));
    QCOMPARE(log.reports.front().done, qint64(3));
    QCOMPARE(log.reports.front().total, qint64(100));
    QCOMPARE(log.reports.back().done, qint64(100));
    QCOMPARE(log.reports.back().total, qint64(100));
}

void TestBaseConcurrency::progress_reports_are_spaced_and_never_overlap_data() {
    QTest::addColumn<int>("thread_count");

    QTest::newRow("one thread") << 1;
    QTest::newRow("four threads") << 4;
    QTest::newRow("sixteen threads") << 16;
}

// The threads offer until a few reports have been made: each report is at
// least the interval after the one before, whatever the number of threads.
void TestBaseConcurrency::progress_reports_are_spaced_and_never_overlap() {
    QFETCH(int, thread_count);
    constexpr std::size_t wanted_reports = 3;

    ProgressLog log;
    base::ThrottledProgress progress(log.receiver());
    std::atomic<int> counted{0};
    on_threads(thread_count, [&](int) {
        // Several threads can pass this check before the third report is in, so the final number
        // may exceed three and is compared with count() instead.
        while (log.count() < wanted_reports) {
            progress.offer([&counted] {
                counted.fetch_add(1);
                return std::pair{qint64(1), qint64(-1)};
            });
            std::this_thread::yield();
        }
    });

    QCOMPARE(log.overlaps.load(), 0);
    // The counting function ran once per report: offers turned down for coming too early did not
    // call it.
    QCOMPARE(counted.load(), int(log.count()));
    // The times come from a steady clock, which does not go back. No report_last is made in this
    // test, since it need not keep the interval.
    for (std::size_t index = 1; index < log.reports.size(); ++index)
        QVERIFY(log.reports[index].at - log.reports[index - 1].at >=
                base::ThrottledProgress::interval);
    QCOMPARE(log.reports.front().total, qint64(-1));
}

void TestBaseConcurrency::shared_count_never_goes_down_data() {
    QTest::addColumn<int>("thread_count");
    QTest::addColumn<qint64>("bytes_per_add");

    QTest::newRow("one thread") << 1 << qint64(1);
    QTest::newRow("four threads") << 4 << qint64(4096);
    QTest::newRow("sixteen threads") << 16 << qint64(7);
}

// Threads add until a few reports have been made; every report is the total
// given at the start and a count no lower than the one before, and the last
// is everything that was added.
void TestBaseConcurrency::shared_count_never_goes_down() {
    QFETCH(int, thread_count);
    QFETCH(qint64, bytes_per_add);
    constexpr std::size_t wanted_reports = 3;
    // Out of reach for the loops: even at 4096 bytes an add it would take 2^38 adds.
    constexpr qint64 total = qint64(1) << 50;

    ProgressLog log;
    base::SharedByteCount bytes(log.receiver(), total);
    // One slot per thread, so the threads need no lock; the sum is taken after they are joined.
    std::vector<qint64> added(thread_count, 0);
    on_threads(thread_count, [&](int index) {
        while (log.count() < wanted_reports) {
            bytes.add(bytes_per_add);
            added[index] += bytes_per_add;
        }
    });
    bytes.report_last();

    QCOMPARE(log.overlaps.load(), 0);
    // At least three reports ended the loops, and report_last must add one more.
    QVERIFY(log.reports.size() > wanted_reports);
    for (std::size_t index = 0; index < log.reports.size(); ++index) {
        QCOMPARE(log.reports[index].total, total);
        QVERIFY(log.reports[index].done > 0);
        if (index > 0)
            QVERIFY(log.reports[index].done >= log.reports[index - 1].done);
    }
    // The start value is a qint64 because accumulate sums in the type of that value; a plain 0
    // would sum in int.
    QCOMPARE(log.reports.back().done, std::accumulate(added.begin(), added.end(), qint64(0)));
}

void TestBaseConcurrency::failures_come_back_in_walk_order_data() {
    QTest::addColumn<Positions>("added");
    QTest::addColumn<Positions>("given_back");

    QTest::newRow("none") << Positions{} << Positions{};
    QTest::newRow("one") << Positions{7} << Positions{7};
    QTest::newRow("in order already") << Positions{1, 2, 9} << Positions{1, 2, 9};
    QTest::newRow("reversed") << Positions{9, 4, 0} << Positions{0, 4, 9};
    // Both ends of the range are ordinary positions: neither 0 nor UINT64_MAX may be taken to mean
    // "no failure".
    QTest::newRow("shuffled, with the largest position")
        << Positions{5, UINT64_MAX, 0, 3} << Positions{0, 3, 5, UINT64_MAX};
}

void TestBaseConcurrency::failures_come_back_in_walk_order() {
    QFETCH(Positions, added);
    QFETCH(Positions, given_back);

    base::OrderedFailures failures;
    for (std::uint64_t position : added)
        failures.add(position, failure_named(position));
    QCOMPARE(named_positions(failures.in_order()), given_back);
}

void TestBaseConcurrency::first_failure_bounds_the_work_data() {
    QTest::addColumn<Positions>("added");
    QTest::addColumn<std::uint64_t>("position");
    QTest::addColumn<bool>("comes_before_first");

    QTest::newRow("nothing failed") << Positions{} << std::uint64_t(1000000) << true;
    QTest::newRow("before the only failure") << Positions{10} << std::uint64_t(9) << true;
    // The comparison is strict: the failing position itself does not come before the first
    // failure.
    QTest::newRow("at the only failure") << Positions{10} << std::uint64_t(10) << false;
    QTest::newRow("after it") << Positions{10} << std::uint64_t(11) << false;
    QTest::newRow("between two failures, the later added first")
        << Positions{10, 4} << std::uint64_t(7) << false;
    QTest::newRow("before both") << Positions{10, 4} << std::uint64_t(3) << true;
    QTest::newRow("a later failure does not move it back")
        << Positions{4, 10} << std::uint64_t(7) << false;
}

void TestBaseConcurrency::first_failure_bounds_the_work() {
    QFETCH(Positions, added);
    QFETCH(std::uint64_t, position);
    QFETCH(bool, comes_before_first);

    base::OrderedFailures failures;
    // Added in the order of the row, which matters: {10, 4} must lower the bound and {4, 10} must
    // leave it at 4.
    for (std::uint64_t failed : added)
        failures.add(failed, failure_named(failed));
    QCOMPARE(failures.comes_before_first(position), comes_before_first);
}

void TestBaseConcurrency::failures_from_many_threads_data() {
    QTest::addColumn<int>("thread_count");
    QTest::addColumn<int>("failures_per_thread");

    QTest::newRow("two threads") << 2 << 500;
    QTest::newRow("eight threads") << 8 << 200;
}

// Each thread adds its share of the positions, from its last to its first;
// whatever the interleaving, the report is the walk's order and the first
// failure is the lowest position.
void TestBaseConcurrency::failures_from_many_threads() {
    QFETCH(int, thread_count);
    QFETCH(int, failures_per_thread);
    // Above zero so that a position just below the first failure exists to be checked.
    const std::uint64_t first = 3;

    base::OrderedFailures failures;
    Gate start;
    std::atomic<int> waiting{0};
    on_threads(thread_count, [&](int index) {
        // Only the last thread to arrive sees the full number and opens the gate, so that all
        // begin adding together.
        if (waiting.fetch_add(1) + 1 == thread_count)
            start.open();
        start.wait();
        for (int step = failures_per_thread - 1; step >= 0; --step) {
            // The shares interleave without gap or repeat. With two threads of 500, thread 0 has
            // 3, 5, up to 1001 and thread 1 has 4, 6, up to 1002.
            const std::uint64_t position = first + std::uint64_t(step * thread_count + index);
            failures.add(position, failure_named(position));
        }
    });

    QVERIFY(!failures.comes_before_first(first));
    QVERIFY(failures.comes_before_first(first - 1));
    // Parentheses give the list its length; braces would make a list of one element holding that
    // number.
    Positions expected(thread_count * failures_per_thread);
    std::iota(expected.begin(), expected.end(), first);
    QCOMPARE(named_positions(failures.in_order()), expected);
}

// Supplies main() with a QCoreApplication and no GUI. The moc output is included below because the
// Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestBaseConcurrency)
#include "test_base_concurrency.moc"
