/*
 * Tasks pass from the callers through a queue to the worker threads, with one mutex guarding the
 * queue, the running count and the stop flag. A worker lets go of it only while waiting or running
 * a task.
 */
#include "platform/base/worker_pool.h"

#include <system_error>

namespace platform::base {

WorkerPool::WorkerPool(int thread_count, std::size_t queue_limit) : queue_limit(queue_limit) {
    threads.reserve(thread_count);
    try {
        for (int index = 0; index < thread_count; ++index)
            threads.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // No more threads to be had: those started share the work.
    }
}

WorkerPool::~WorkerPool() {
    {
        // Set under the mutex, so that a worker about to sleep cannot miss it. Workers leave only
        // on an empty queue, which is why queued tasks still run.
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    task_ready.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

void WorkerPool::run(std::function<void()> task) {
    if (threads.empty()) {
        task();
        return;
    }
    {
        std::unique_lock lock(mutex);
        if (queue.size() >= queue_limit)
            room_or_idle.wait(lock, [this] { return queue.size() <= refill_level(); });
        queue.push_back(std::move(task));
    }
    task_ready.notify_one();
}

void WorkerPool::wait_until_idle() {
    std::unique_lock lock(mutex);
    room_or_idle.wait(lock, [this] { return queue.empty() && running == 0; });
}

void WorkerPool::work() {
    std::unique_lock lock(mutex);
    for (;;) {
        task_ready.wait(lock, [this] { return stopping || !queue.empty(); });
        if (queue.empty())
            return;
        std::function<void()> task = std::move(queue.front());
        queue.pop_front();
        ++running;
        // The queue shrinks by one at a time under the mutex, so it cannot skip this level: with a
        // limit of 8, the take that leaves 4 wakes the waiters.
        const bool room_made = queue.size() == refill_level();
        lock.unlock();
        if (room_made)
            room_or_idle.notify_all();
        task();
        // Frees what the task captured while the mutex is open, and before the task stops counting
        // as running.
        task = nullptr;
        lock.lock();
        --running;
        if (queue.empty() && running == 0)
            room_or_idle.notify_all();
    }
}

} // namespace platform::base
