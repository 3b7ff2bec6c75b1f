#include "platform/zip/detail/file_writer.h"

#include "platform/base/operation_error.h"
#include "platform/base/stop_signal.h"
#include "platform/base/win_path.h"
#include "platform/zip/detail/archive_failures.h"

namespace platform::zip {

namespace {

using zip::FileTask;

// The new file of a task, and what its failures say.
struct Output {
    base::ReplacingFile file;
    const Entry& entry;
    const QString& target;
    const QString& archive_path;

    // message takes the target, the entry and the problem, in that order.
    base::Result<void> step(const base::Result<void, base::SystemProblem>& done,
                            base::FailureKind kind, const QString& message) const {
        if (done)
            return {};
        const base::SystemProblem& problem = done.error();
        return base::Failure{.kind = kind,
                             .cause = problem.cause,
                             .archive = archive_path,
                             .entry = entry.name,
                             .path = target,
                             .detail = message.arg(
                                 shown(target), zip::describe(entry, archive_path), problem.words)};
    }

    base::Result<void> write(EntryReader::Pieces pieces, GrowingBuffer& gathered) {
        return step(write_pieces(file, pieces, gathered), base::FailureKind::file_not_written,
                    QStringLiteral("Cannot write %1 for %2: %3."));
    }
};

// Seen before each entry and at each of its pieces, so that a large entry
// stops part-way too; the file under way is then removed with its temporary.
base::Result<void> unless_stopped(const Entry& entry) {
    if (!base::run_stop_signal().requested())
        return {};
    return base::cancelled_failure(QStringLiteral("the extraction of ") + entry.name);
}

} // namespace

ZipFileWriter::ZipFileWriter(const zip::Archive& archive, const zip::Plan& plan,
                             base::SharedByteCount& read, std::uint64_t whole_entry_limit,
                             std::size_t mapping_window)
    : archive_(archive), plan_(plan), read_(read),
      reader_(archive, whole_entry_limit, mapping_window) {}

// Every entry becomes a regular file holding its stored bytes. A symbolic
// link entry therefore becomes a file holding the link text, so no link from
// an archive can lead a later entry outside the destination. The stored times
// are not applied: the file carries the time of extraction. A superseded copy
// is read through all the same, so that a damaged one still fails.
base::Result<void> ZipFileWriter::write(const FileTask& task) {
    const Entry entry = archive_.entry(task.index);
    if (auto going_on = unless_stopped(entry); !going_on)
        return going_on;
    const auto count = [&](EntryReader::Pieces pieces) {
        for (const std::string_view piece : pieces)
            read_.add(static_cast<qint64>(piece.size()));
        return unless_stopped(entry);
    };
    if (task.superseded)
        return reader_.read_gathered(entry, count);
    const QString target = plan_.target(task);
    Output output{base::ReplacingFile(base::to_native(target)), entry, target, archive_.path()};
    if (auto created =
            output.step(output.file.create(), base::FailureKind::file_not_written,
                        QStringLiteral("Cannot create a temporary file beside %1 for %2: %3."));
        !created)
        return created;
    if (auto copied = reader_.read_gathered(entry,
                                            [&](EntryReader::Pieces pieces) -> base::Result<void> {
                                                if (auto going_on = count(pieces); !going_on)
                                                    return going_on;
                                                return output.write(pieces, gathered_);
                                            });
        !copied)
        return copied;
    if (auto finished =
            output.step(output.file.finish_writing(), base::FailureKind::file_not_written,
                        QStringLiteral("Cannot finish writing %1 for %2: %3."));
        !finished)
        return finished;
    return output.step(output.file.replace_target(), base::FailureKind::file_not_replaced,
                       QStringLiteral("Cannot move the new %1 into place for %2: %3."));
}

} // namespace platform::zip
