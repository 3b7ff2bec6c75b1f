#pragma once

#include "platform/base/operation_error.h"
#include "platform/base/result.h"

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace platform::base {

// A fixed set of threads that run tasks in the order they were given, several
// at a time. The queue is bounded: whoever hands in tasks waits while it is
// full, so a producer that walks faster than the tasks finish keeps only a few
// of them in memory. Once it has waited, it is woken only when the queue is
// half empty, not for every task taken, which would cost a wake-up per task.
class WorkerPool {
public:
    // Starts as many of the threads as the system gives; with none, each
    // task runs on the thread that hands it in.
    WorkerPool(int thread_count, std::size_t queue_limit);
    // Runs what is still queued, then stops the threads.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The task must not throw: nothing would be there to catch it.
    void run(std::function<void()> task);

    // Returns once every task handed in so far has finished.
    void wait_until_idle();

    int thread_count() const { return static_cast<int>(threads.size()); }

private:
    // A thread the system cannot give is no error of the pool's: those
    // started share the work.
    Result<void, SystemProblem> start_thread();
    static void* run_work(void* pool);
    void work();
    std::size_t refill_level() const { return queue_limit / 2; }

    const std::size_t queue_limit;
    std::mutex mutex;
    std::condition_variable task_ready;
    std::condition_variable room_or_idle;
    std::deque<std::function<void()>> queue;
    std::size_t running = 0;
    bool stopping = false;
    // The POSIX call tells when it cannot start a thread; std::thread would
    // throw instead. mingw's std::thread stands on the same winpthreads.
    std::vector<pthread_t> threads;
};

} // namespace platform::base
