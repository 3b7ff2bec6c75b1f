#include "platform/zip/detail/parallel_writes.h"

#include "platform/zip/detail/file_writer.h"

#include "platform/base/ordered_failures.h"
#include "platform/base/worker_pool.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <span>

namespace platform::zip {

namespace {

using zip::FileTask;

// Beyond a few threads the disk, not the inflating, sets the pace, and every
// thread holds its own buffers.
constexpr unsigned most_threads = 4;

// What the threads' buffers for entries inflated whole may take together, in
// and out: the memory stays the same whatever the number of cores.
constexpr std::uint64_t whole_entry_budget = 32 << 20;

// And what the windows of the archive mapped for stored data may take
// together: mapped pages count in the memory the process holds.
constexpr std::uint64_t mapping_budget = 16 << 20;

// Entries this large are handed out one by one, largest first, so that no
// large one is left to finish alone at the end.
constexpr std::uint64_t large_entry_size = 1 << 20;

// Smaller ones go in runs of archive order, so that each thread reads the
// archive forward, where the system reads ahead. Creating, naming and closing a
// file costs about as much as writing this many bytes more.
constexpr std::uint64_t cost_per_file = 32 << 10;
constexpr std::uint64_t run_cost = 1 << 20;

bool is_large(const FileTask& task) {
    return task.size >= large_entry_size;
}

// The tasks in the order they are handed out, cut into runs; threads take the
// next run as they become free.
class WorkQueue {
public:
    explicit WorkQueue(const std::vector<FileTask>& files) {
        order_large_first(files);
        cut_into_runs(files);
    }

    // Empty once everything is handed out.
    std::span<const std::size_t> next_run() {
        const std::size_t run = next_run_.fetch_add(1, std::memory_order_relaxed);
        if (run >= run_ends_.size())
            return {};
        const std::size_t begin = run == 0 ? 0 : run_ends_[run - 1];
        return std::span(order_).subspan(begin, run_ends_[run] - begin);
    }

private:
    void order_large_first(const std::vector<FileTask>& files) {
        for (std::size_t task = 0; task < files.size(); ++task)
            if (is_large(files[task]))
                order_.push_back(task);
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t left, std::size_t right) {
            return files[left].size > files[right].size;
        });
        for (std::size_t task = 0; task < files.size(); ++task)
            if (!is_large(files[task]))
                order_.push_back(task);
    }

    void cut_into_runs(const std::vector<FileTask>& files) {
        std::uint64_t cost = 0;
        for (std::size_t position = 0; position < order_.size(); ++position) {
            const FileTask& task = files[order_[position]];
            cost += task.size + cost_per_file;
            if (is_large(task) || cost >= run_cost || position + 1 == order_.size()) {
                run_ends_.push_back(position + 1);
                cost = 0;
            }
        }
    }

    std::vector<std::size_t> order_;
    std::vector<std::size_t> run_ends_;
    std::atomic<std::size_t> next_run_{0};
};

// The processors this process may run on (taskset, a container's share), not
// the machine's: threads beyond them only take turns on the same core.
int helper_count() {
    const auto cores = static_cast<unsigned>(std::max(1, QThread::idealThreadCount()));
    return static_cast<int>(std::min(cores, most_threads) - 1);
}

struct SharedWork {
    const zip::Archive& archive;
    const zip::Plan& plan;
    const std::vector<FileTask>& files;
    base::SharedByteCount& written;
    WorkQueue queue;
    std::uint64_t whole_entry_limit;
    std::size_t mapping_window;
    // By entry index, which is the order of the archive.
    base::OrderedFailures failures;
};

void work(SharedWork& shared) noexcept {
    ZipFileWriter writer(shared.archive, shared.plan, shared.written, shared.whole_entry_limit,
                         shared.mapping_window);
    for (auto run = shared.queue.next_run(); !run.empty(); run = shared.queue.next_run()) {
        for (const std::size_t task : run) {
            const FileTask& file = shared.files[task];
            if (!shared.failures.comes_before_first(file.index))
                continue;
            if (base::Result<void> written = writer.write(file); !written)
                shared.failures.add(file.index, std::move(written).error());
        }
    }
}

// The pool's threads read the shared work until their tasks end: they must
// end first, whatever way the calling thread leaves.
struct HelpersIdle {
    base::WorkerPool& helpers;
    ~HelpersIdle() { helpers.wait_until_idle(); }
};

} // namespace

int writing_threads() {
    return helper_count() + 1;
}

base::Result<void> write_files(const zip::Archive& archive, const zip::Plan& plan,
                               base::SharedByteCount& written) {
    base::WorkerPool helpers(helper_count(), std::size_t(helper_count()));
    const auto threads = static_cast<std::uint64_t>(helpers.thread_count() + 1);
    SharedWork shared{archive,
                      plan,
                      plan.files,
                      written,
                      WorkQueue(plan.files),
                      whole_entry_budget / (2 * threads),
                      static_cast<std::size_t>(mapping_budget / threads),
                      {}};
    {
        const HelpersIdle idle{helpers};
        for (int helper = 0; helper < helpers.thread_count(); ++helper)
            helpers.run([&shared] { work(shared); });
        work(shared);
    }
    std::vector<base::Failure> failures = shared.failures.in_order();
    if (failures.empty())
        return {};
    return std::move(failures.front());
}

} // namespace platform::zip
