/*
 * Builds a new copy in a fixed order: create the output, fill it through a callback, stamp it,
 * finish writing, replace the target. The first step that fails ends the run with its own failure,
 * so the target is not replaced unless the earlier steps succeeded. A callback can fill the output
 * through copy_pieces, which passes each piece it reads to write_piece.
 */
#include "platform/files/detail/file_copy_steps.h"

#include "platform/files/detail/file_copy_failures.h"

#include "platform/base/stop_signal.h"

#include <algorithm>

namespace platform::files {

std::vector<char> chunk_for(qint64 size) {
    // The lower bound of 1 matters: with an empty buffer the read in copy_pieces would ask for 0
    // bytes and take the answer 0 for the end of the file. Sizes 0, 1000 and 1048576 give buffers
    // of 1, 1000 and 262144 bytes.
    return std::vector<char>(
        static_cast<std::size_t>(std::clamp<qint64>(size, 1, static_cast<qint64>(chunk_size))));
}

base::Result<void> write_new_copy(const QString& to, const CopyContents& copy_contents,
                                  const StampFile& stamp) {
    base::ReplacingFile output(to);
    if (const base::Result<void, base::SystemProblem> done = output.create(); !done)
        return temporary_not_created(to, done.error());
    if (base::Result<void> copied = copy_contents(output); !copied)
        return copied;
    // Comes after the contents because writing them moves the modification time. An empty function
    // skips the step.
    if (stamp)
        if (const base::Result<void, base::SystemProblem> done = stamp(output.file()); !done)
            return not_stamped(to, done.error());
    if (const base::Result<void, base::SystemProblem> done = output.finish_writing(); !done)
        return not_written(to, done.error());
    if (const base::Result<void, base::SystemProblem> done = output.replace_target(); !done)
        return not_replaced(to, done.error());
    return {};
}

base::Result<void> copy_pieces(const PieceSource& source, qint64 size, base::ReplacingFile& output,
                               const QString& from, const QString& to, const CopiedBytes& copied) {
    std::vector<char> chunk = chunk_for(size);
    for (;;) {
        // `size` only set the buffer's length; the loop runs until a read gives 0, so a file that
        // grew or shrank meanwhile is copied to its actual end. A short read is fine, as only
        // `count` bytes are passed on.
        const qint64 count = source.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (count < 0)
            return source_unreadable(from, source.problem(),
                                     QStringLiteral("cannot read \"%1\" (%2)"));
        if (count == 0)
            return {};
        if (base::Result<void> written = write_piece(output, chunk.data(), count, to, copied);
            !written)
            return written;
    }
}

base::Result<void> write_piece(base::ReplacingFile& output, const char* data, qint64 size,
                               const QString& to, const CopiedBytes& copied) {
    // Between two pieces, so that a large file stops part-way too.
    if (base::run_stop_signal().requested())
        return base::cancelled_failure(QStringLiteral("the copy of ") + to);
    if (const base::Result<void, base::SystemProblem> done = output.write(data, size); !done)
        return not_written(to, done.error());
    // Reached only after a successful write, so a failed piece is not counted.
    if (copied)
        copied(size);
    return {};
}

} // namespace platform::files
