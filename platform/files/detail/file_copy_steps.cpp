#include "platform/files/detail/file_copy_steps.h"

#include "platform/files/detail/file_copy_failures.h"

#include <algorithm>
#include "platform/base/stop_signal.h"

namespace platform::files {

std::vector<char> chunk_for(qint64 size) {
    return std::vector<char>(
        static_cast<std::size_t>(std::clamp<qint64>(size, 1, static_cast<qint64>(chunk_size))));
}

base::Result<void> write_new_copy(const QString& to, const CopyContents& copy_contents,
                                  const StampFile& stamp) {
    base::ReplacingFile output(to);
    if (const base::SystemProblem problem = output.create(); problem.failed())
        return temporary_not_created(to, problem);
    if (base::Result<void> copied = copy_contents(output); !copied)
        return copied;
    if (const base::SystemProblem problem = stamp(output.file()); problem.failed())
        return not_stamped(to, problem);
    if (const base::SystemProblem problem = output.finish_writing(); problem.failed())
        return not_written(to, problem);
    if (const base::SystemProblem problem = output.replace_target(); problem.failed())
        return not_replaced(to, problem);
    return {};
}

base::Result<void> write_piece(base::ReplacingFile& output, const char* data, qint64 size,
                               const QString& to) {
    // Between two pieces, so that a large file stops part-way too.
    if (base::run_stop_signal().requested())
        return base::cancelled_failure(QStringLiteral("the copy of ") + to);
    if (const base::SystemProblem problem = output.write(data, size); problem.failed())
        return not_written(to, problem);
    return {};
}

} // namespace platform::files
