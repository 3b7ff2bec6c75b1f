#pragma once

#include "platform/base/replacing_file.h"
#include "platform/base/result.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace platform::net::detail {

// The downloaded bytes, written beside the target under a temporary name and
// renamed over the target only once complete; the temporary file is removed
// on every other way out. A step the disk refuses fails with a Failure naming
// the target.
class DownloadTargetFile {
public:
    explicit DownloadTargetFile(const QString& target_path);

    // Bytes received so far: where a resumed transfer takes up.
    qint64 written() const { return written_; }
    // The folder the file is written in.
    QString folder() const;

    [[nodiscard]] base::Result<void> append(const char* data, qint64 size);
    // Writes at an offset, straight to the disk, for ranges that arrive out
    // of order; not to be mixed with append before a restart.
    [[nodiscard]] base::Result<void> write_at(qint64 offset, const char* data, qint64 size);
    // Forgets what was written: the next append starts the file anew.
    void restart();
    // Puts the file in place at the target.
    [[nodiscard]] base::Result<void> commit();
    // The same, once the file written at offsets is `length` bytes long.
    [[nodiscard]] base::Result<void> commit_at_length(qint64 length);

private:
    base::Result<void> open_once();
    base::Result<void> flush_buffer();
    base::Result<void> check(const base::Result<void, base::SystemProblem>& done,
                             base::FailureKind kind, const QString& sentence) const;

    QString target_path_;
    std::optional<base::ReplacingFile> file_;
    QByteArray buffer_;
    qint64 written_ = 0;
};

} // namespace platform::net::detail
