#pragma once

#include "platform/base/replacing_file.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The downloaded bytes, written beside the target under a temporary name and
// renamed over the target only once complete; the temporary file is removed
// on every other way out. Throws OperationError naming the target when the
// disk refuses.
class DownloadTargetFile {
public:
    explicit DownloadTargetFile(const QString& target_path);

    // Bytes received so far: where a resumed transfer takes up.
    qint64 written() const { return written_; }

    void append(const char* data, qint64 size);
    // Forgets what was written: the next append starts the file anew.
    void restart();
    // Puts the file in place at the target.
    void commit();

private:
    void open();
    void flush_buffer();
    void fail_if(const platform::base::SystemProblem& problem, platform::base::FailureKind kind, const QString& sentence) const;

    QString target_path_;
    std::optional<platform::base::ReplacingFile> file_;
    QByteArray buffer_;
    qint64 written_ = 0;
};
