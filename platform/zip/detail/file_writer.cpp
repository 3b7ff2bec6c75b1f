#include "platform/zip/detail/file_writer.h"

#include "platform/base/c_handle.h"
#include "platform/base/operation_error.h"
#include "platform/base/replacing_file.h"
#include "platform/base/win_path.h"

namespace platform::zip {

namespace {

using zip::FileTask;
using zip::shown;

// Mod jars run to several MiB: large reads keep the count of library and
// system calls per entry low, yet each piece stays in the processor's cache
// while it is inflated, checked and written; a 1 MiB piece did not, and cost
// about 15% more time.
constexpr std::size_t read_buffer_size = 256 << 10;

using EntryFile = base::CHandle<zip_file_t, zip_fclose>;

// libzip tells a damaged entry (its CRC) apart from one it cannot read.
base::FailureKind kind_of_read_failure(zip_error_t& error) {
    return zip_error_code_zip(&error) == ZIP_ER_CRC ? base::FailureKind::entry_crc_error
                                                    : base::FailureKind::entry_unreadable;
}

} // namespace

// The new file of a task, and what its failures say.
struct ZipFileWriter::Output {
    base::ReplacingFile file;
    const FileTask& task;
    const QString& archive_path;

    // message takes the target, the entry and the problem, in that order.
    base::Result<void> step(const base::SystemProblem& problem, base::FailureKind kind,
                            const QString& message) const {
        if (!problem.failed())
            return {};
        return base::Failure{.kind = kind,
                             .cause = problem.cause,
                             .archive = archive_path,
                             .entry = task.entry.name,
                             .path = task.target,
                             .detail = message.arg(shown(task.target),
                                                   zip::describe(task.entry, archive_path),
                                                   problem.words)};
    }
};

ZipFileWriter::ZipFileWriter(const zip::Archive& archive, const QString& archive_path,
                             base::SharedByteCount& read)
    : archive_(archive), archive_path_(archive_path), read_(read), buffer_(read_buffer_size) {}

// Every entry becomes a regular file holding its stored bytes. A symbolic
// link entry therefore becomes a file holding the link text, so no link from
// an archive can lead a later entry outside the destination. The stored times
// are not applied: the file carries the time of extraction.
base::Result<void> ZipFileWriter::write(const FileTask& task) {
    const EntryFile file(zip_fopen_index(&archive_.handle(), task.entry.index, 0));
    if (file == nullptr)
        return read_failure(task, *zip_get_error(&archive_.handle()),
                            QStringLiteral("Cannot open %1 for reading: %2."));
    if (task.superseded)
        return copy_entry_bytes(task, *file, nullptr);
    Output output{base::ReplacingFile(base::to_native(task.target)), task, archive_path_};
    if (auto created =
            output.step(output.file.create(), base::FailureKind::file_not_written,
                        QStringLiteral("Cannot create a temporary file beside %1 for %2: %3."));
        !created)
        return created;
    if (auto copied = copy_entry_bytes(task, *file, &output); !copied)
        return copied;
    if (auto finished =
            output.step(output.file.finish_writing(), base::FailureKind::file_not_written,
                        QStringLiteral("Cannot finish writing %1 for %2: %3."));
        !finished)
        return finished;
    return output.step(output.file.replace_target(), base::FailureKind::file_not_replaced,
                       QStringLiteral("Cannot move the new %1 into place for %2: %3."));
}

// Without an output the bytes are only read, which checks them all the same.
base::Result<void> ZipFileWriter::copy_entry_bytes(const FileTask& task, zip_file_t& file,
                                                   Output* output) {
    zip_uint64_t copied = 0;
    for (;;) {
        const zip_int64_t count = zip_fread(&file, buffer_.data(), buffer_.size());
        if (count < 0)
            return read_failure(task, *zip_file_get_error(&file),
                                QStringLiteral("Cannot read %1: %2."));
        if (count == 0)
            break;
        if (output != nullptr) {
            auto written = output->step(output->file.write(buffer_.data(), count),
                                        base::FailureKind::file_not_written,
                                        QStringLiteral("Cannot write %1 for %2: %3."));
            if (!written)
                return written;
        }
        copied += static_cast<zip_uint64_t>(count);
        read_.add(count);
    }
    // libzip checks the CRC of deflated data but not its length.
    if (copied == task.entry.size)
        return {};
    return base::Failure{
        .kind = base::FailureKind::entry_size_mismatch,
        .archive = archive_path_,
        .entry = task.entry.name,
        .number = static_cast<qint64>(copied),
        .second_number = static_cast<qint64>(task.entry.size),
        .detail = QStringLiteral("Cannot read %1: it holds %2 bytes where the archive records %3.")
                      .arg(zip::describe(task.entry, archive_path_))
                      .arg(copied)
                      .arg(task.entry.size)};
}

// message takes the entry and libzip's words.
base::Failure ZipFileWriter::read_failure(const FileTask& task, zip_error_t& error,
                                          const QString& message) const {
    return {.kind = kind_of_read_failure(error),
            .archive = archive_path_,
            .entry = task.entry.name,
            .detail = message.arg(zip::describe(task.entry, archive_path_),
                                  QString::fromUtf8(zip_error_strerror(&error)))};
}

} // namespace platform::zip
