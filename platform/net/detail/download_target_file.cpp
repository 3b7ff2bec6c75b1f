#include "platform/net/detail/download_target_file.h"

#include "platform/base/operation_error.h"
#include "platform/base/win_path.h"

#include <QFileInfo>

namespace platform::net::detail {

namespace {

// libcurl hands the body over in pieces of one TLS record at most; a write
// per piece would cost a system call every 16 KiB.
constexpr qsizetype write_buffer_size = 1024 * 1024;

} // namespace

// Kept in the file system's form, the form messages show paths in.
DownloadTargetFile::DownloadTargetFile(const QString& target_path)
    : target_path_(base::to_native(target_path)) {}

QString DownloadTargetFile::folder() const {
    return QFileInfo(target_path_).absolutePath();
}

base::Result<void> DownloadTargetFile::append(const char* data, qint64 size) {
    if (base::Result<void> opened = open_once(); !opened)
        return opened;
    buffer_.append(data, size);
    written_ += size;
    if (buffer_.size() >= write_buffer_size)
        return flush_buffer();
    return {};
}

base::Result<void> DownloadTargetFile::write_at(qint64 offset, const char* data, qint64 size) {
    if (base::Result<void> opened = open_once(); !opened)
        return opened;
    const QString write_failure = QStringLiteral("Writing the download file %1 failed: %2");
    if (!file_->file().seek(offset))
        return check(base::last_system_problem(file_->file().errorString()),
                     base::FailureKind::file_not_written, write_failure);
    if (base::Result<void> written =
            check(file_->write(data, size), base::FailureKind::file_not_written, write_failure);
        !written)
        return written;
    written_ += size;
    return {};
}

// A new temporary file rather than a truncated one: the old one goes with its
// ReplacingFile, and nothing of the first answer can survive into the second.
void DownloadTargetFile::restart() {
    file_.reset();
    buffer_.resize(0);
    written_ = 0;
}

base::Result<void> DownloadTargetFile::commit() {
    // An empty file is a file too.
    if (base::Result<void> opened = open_once(); !opened)
        return opened;
    if (base::Result<void> flushed = flush_buffer(); !flushed)
        return flushed;
    const QString save_failure = QStringLiteral("Could not save the download file %1: %2");
    if (base::Result<void> finished =
            check(file_->finish_writing(), base::FailureKind::file_not_written, save_failure);
        !finished)
        return finished;
    return check(file_->replace_target(), base::FailureKind::file_not_replaced, save_failure);
}

// Every range came whole, yet the length on the disk is checked too: a range
// the counting took for written but the disk did not keep shows only here.
base::Result<void> DownloadTargetFile::commit_at_length(qint64 length) {
    if (base::Result<void> opened = open_once(); !opened)
        return opened;
    const qint64 on_disk = file_->file().size();
    if (written_ != length || on_disk != length)
        return base::Failure{
            .kind = base::FailureKind::download_cut_short,
            .path = target_path_,
            .number = on_disk,
            .detail = QStringLiteral("The download file %1 holds %2 of the %3 announced bytes.")
                          .arg(target_path_)
                          .arg(on_disk)
                          .arg(length)};
    return commit();
}

base::Result<void> DownloadTargetFile::open_once() {
    if (file_)
        return {};
    file_.emplace(target_path_);
    buffer_.reserve(write_buffer_size);
    return check(file_->create(), base::FailureKind::file_not_written,
                 QStringLiteral("Could not create the download file %1: %2"));
}

base::Result<void> DownloadTargetFile::flush_buffer() {
    if (base::Result<void> written = check(
            file_->write(buffer_.constData(), buffer_.size()), base::FailureKind::file_not_written,
            QStringLiteral("Writing the download file %1 failed: %2"));
        !written)
        return written;
    buffer_.resize(0); // unlike clear(), keeps the reserved room
    return {};
}

base::Result<void> DownloadTargetFile::check(const base::Result<void, base::SystemProblem>& done,
                                             base::FailureKind kind,
                                             const QString& sentence) const {
    if (!done)
        return base::file_failure(kind, target_path_, done.error(),
                                  sentence.arg(target_path_, done.error().words));
    return {};
}

} // namespace platform::net::detail
