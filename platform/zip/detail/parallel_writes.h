#pragma once

#include "platform/base/byte_progress.h"
#include "platform/base/operation_error.h"
#include "platform/base/result.h"
#include "platform/base/worker_pool.h"
#include "platform/zip/detail/archive.h"
#include "platform/zip/detail/plan.h"

#include <QString>

#include <future>
#include <vector>

namespace platform::zip {

struct SharedWork;

// Writes planned files on as many threads as there are cores (a few at most),
// each reading through its own handle on the archive: one per pool thread,
// and the calling thread works too, with its own.
class ParallelWrites {
public:
    // Starts the pool's threads at once, so that they open their handles
    // while the calling thread plans.
    explicit ParallelWrites(const QString& archive_path);
    ~ParallelWrites();
    ParallelWrites(const ParallelWrites&) = delete;
    ParallelWrites& operator=(const ParallelWrites&) = delete;

    // At most once. Fails with the failure that a pass in archive order
    // would have met first: after a failure, later entries are no longer
    // begun, earlier ones still are. Every byte read is added to `written`.
    base::Result<void> write_files(const zip::Archive& archive,
                                   const std::vector<zip::FileTask>& files,
                                   base::SharedByteCount& written);

private:
    QString archive_path_;
    std::promise<SharedWork*> work_handed_over_;
    bool handed_over_ = false;
    // Last, so that its threads have stopped before anything they use goes.
    base::WorkerPool helpers_;
};

} // namespace platform::zip
