#pragma once

#include "platform/base/replacing_file.h"
#include "platform/base/result.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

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

    platform::base::Result<void> append(const char* data, qint64 size);
    // Writes at an offset, straight to the disk, for ranges that arrive out
    // of order; not to be mixed with append before a restart.
    platform::base::Result<void> write_at(qint64 offset, const char* data, qint64 size);
    // Forgets what was written: the next append starts the file anew.
    void restart();
    // Puts the file in place at the target.
    platform::base::Result<void> commit();
    // The same, once the file written at offsets is `length` bytes long.
    platform::base::Result<void> commit_at_length(qint64 length);

private:
    platform::base::Result<void> open_once();
    platform::base::Result<void> flush_buffer();
    platform::base::Result<void>
    check(const platform::base::Result<void, platform::base::SystemProblem>& done,
          platform::base::FailureKind kind, const QString& sentence) const;

    QString target_path_;
    std::optional<platform::base::ReplacingFile> file_;
    QByteArray buffer_;
    qint64 written_ = 0;
};
