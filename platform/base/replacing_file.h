#pragma once

#include "platform/base/operation_error.h"
#include "platform/base/result.h"

#include <QFile>
#include <QString>

namespace platform::base {

// A new file written beside its target under a temporary name and moved over
// the target only once complete: until then the target keeps its old
// contents, and the temporary file is removed on every way out. Whatever
// stands at the target, a link included, is replaced and never written
// through.
//
// Nothing is synced to the disk: the aim is that no reader and no interrupted
// run ever sees a half-written target, and a sync per file would cost more than
// the copy itself across thousands of small files.
class ReplacingFile {
public:
    // target is a path in the native form.
    explicit ReplacingFile(const QString& target);
    ~ReplacingFile();

    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Each step gives the problem it met; the steps go in this order, each
    // one only after the previous one succeeded.
    Result<void, SystemProblem> create();
    Result<void, SystemProblem> write(const char* data, qint64 size);
    Result<void, SystemProblem> finish_writing();
    Result<void, SystemProblem> replace_target();

    // The temporary file, open and unbuffered between create and
    // finish_writing, so its handle may also be written directly.
    QFile& file() { return file_; }

private:
    QString target_;
    QFile file_;
    bool created_ = false;
    bool replaced_ = false;
};

} // namespace platform::base
