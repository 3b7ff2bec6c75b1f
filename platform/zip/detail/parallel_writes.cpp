#include "platform/zip/detail/parallel_writes.h"

#include "platform/zip/detail/file_writer.h"

#include "platform/base/ordered_failures.h"

#include <algorithm>
#include <atomic>
#include <span>
#include <thread>

namespace platform::zip {

namespace {

using zip::FileTask;

// Beyond a few threads the disk, not the inflating, sets the pace, and every
// thread holds its own archive directory and buffers.
constexpr unsigned most_threads = 4;

// Entries this large are handed out one by one, largest first, so that no
// large one is left to finish alone at the end.
constexpr zip_uint64_t large_entry_size = 1 << 20;

// Smaller ones go in runs of archive order, so that each thread reads the
// archive forward through its stream buffer. Creating, naming and closing a
// file costs about as much as writing this many bytes more.
constexpr zip_uint64_t cost_per_file = 32 << 10;
constexpr zip_uint64_t run_cost = 1 << 20;

bool is_large(const FileTask& task) {
    return task.entry.size >= large_entry_size;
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
            return files[left].entry.size > files[right].entry.size;
        });
        for (std::size_t task = 0; task < files.size(); ++task)
            if (!is_large(files[task]))
                order_.push_back(task);
    }

    void cut_into_runs(const std::vector<FileTask>& files) {
        zip_uint64_t cost = 0;
        for (std::size_t position = 0; position < order_.size(); ++position) {
            const FileTask& task = files[order_[position]];
            cost += task.entry.size + cost_per_file;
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

void work(const zip::Archive& archive, SharedWork& shared);

// A helper that cannot open its own handle or get its buffer leaves the work
// to the others: the calling thread alone still gets through all of it.
void help(const QString& archive_path, std::shared_future<SharedWork*> work_to_do) noexcept {
    try {
        const base::Result<zip::Archive> archive = zip::Archive::open(archive_path);
        SharedWork* shared = work_to_do.get();
        if (archive && shared)
            work(*archive, *shared);
    } catch (const std::bad_alloc&) {
    }
}

int helper_count() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::min(cores, most_threads) - 1);
}

// The pool's threads read the shared work until their tasks end: they must
// end first, whatever way the calling thread leaves.
struct HelpersIdle {
    base::WorkerPool& helpers;
    ~HelpersIdle() { helpers.wait_until_idle(); }
};

} // namespace

struct SharedWork {
    const QString& archive_path;
    const std::vector<FileTask>& files;
    base::SharedByteCount& written;
    WorkQueue queue;
    // By entry index, which is the order of the archive.
    base::OrderedFailures failures;
};

namespace {

void work(const zip::Archive& archive, SharedWork& shared) {
    ZipFileWriter writer(archive, shared.archive_path, shared.written);
    for (auto run = shared.queue.next_run(); !run.empty(); run = shared.queue.next_run()) {
        for (const std::size_t task : run) {
            const FileTask& file = shared.files[task];
            if (!shared.failures.comes_before_first(file.entry.index))
                continue;
            if (base::Result<void> written = writer.write(file); !written)
                shared.failures.add(file.entry.index, std::move(written).error());
        }
    }
}

} // namespace

// One task per pool thread, each for as long as there is work: every thread
// opens one handle and keeps it.
ParallelWrites::ParallelWrites(const QString& archive_path)
    : archive_path_(archive_path), helpers_(helper_count(), std::size_t(helper_count())) {
    const std::shared_future<SharedWork*> work_to_do = work_handed_over_.get_future().share();
    for (int helper = 0; helper < helpers_.thread_count(); ++helper)
        helpers_.run([this, work_to_do] { help(archive_path_, work_to_do); });
}

// Helpers still waiting are told there is nothing to do.
ParallelWrites::~ParallelWrites() {
    if (!handed_over_)
        work_handed_over_.set_value(nullptr);
}

base::Result<void> ParallelWrites::write_files(const zip::Archive& archive,
                                               const std::vector<FileTask>& files,
                                               base::SharedByteCount& written) {
    SharedWork shared{archive_path_, files, written, WorkQueue(files), {}};
    {
        const HelpersIdle idle{helpers_};
        work_handed_over_.set_value(&shared);
        handed_over_ = true;
        work(archive, shared);
    }
    std::vector<base::Failure> failures = shared.failures.in_order();
    if (failures.empty())
        return {};
    return std::move(failures.front());
}

} // namespace platform::zip
