#include "drive_links/download_target_file.h"

#include "platform/base/operation_error.h"
#include "platform/base/win_path.h"

using namespace platform;

namespace {

// libcurl hands the body over in pieces of one TLS record at most; a write
// per piece would cost a system call every 16 KiB.
constexpr qsizetype write_buffer_size = 1024 * 1024;

} // namespace

// Kept in the file system's form, the form messages show paths in.
DownloadTargetFile::DownloadTargetFile(const QString& target_path)
    : target_path_(base::to_native(target_path)) {}

void DownloadTargetFile::append(const char* data, qint64 size) {
    if (!file_)
        open();
    buffer_.append(data, size);
    written_ += size;
    if (buffer_.size() >= write_buffer_size)
        flush_buffer();
}

// A new temporary file rather than a truncated one: the old one goes with its
// ReplacingFile, and nothing of the first answer can survive into the second.
void DownloadTargetFile::restart() {
    file_.reset();
    buffer_.resize(0);
    written_ = 0;
}

void DownloadTargetFile::commit() {
    if (!file_)
        open(); // an empty file is a file too
    flush_buffer();
    const QString save_failure = QStringLiteral("Could not save the download file %1: %2");
    fail_if(file_->finish_writing(), base::FailureKind::file_not_written, save_failure);
    fail_if(file_->replace_target(), base::FailureKind::file_not_replaced, save_failure);
}

void DownloadTargetFile::open() {
    file_.emplace(target_path_);
    fail_if(file_->create(), base::FailureKind::file_not_written,
            QStringLiteral("Could not create the download file %1: %2"));
    buffer_.reserve(write_buffer_size);
}

void DownloadTargetFile::flush_buffer() {
    fail_if(file_->write(buffer_.constData(), buffer_.size()), base::FailureKind::file_not_written,
            QStringLiteral("Writing the download file %1 failed: %2"));
    buffer_.resize(0); // unlike clear(), keeps the reserved room
}

void DownloadTargetFile::fail_if(const base::SystemProblem& problem, base::FailureKind kind,
                                 const QString& sentence) const {
    if (problem.failed())
        throw base::OperationError(
            base::file_failure(kind, target_path_, problem, sentence.arg(target_path_, problem.words)));
}
