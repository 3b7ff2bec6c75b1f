#include "platform/base/replacing_file.h"

#include "platform/base/rename_over.h"
#include "platform/base/temporary_files.h"

#include <QFileInfo>

namespace platform::base {

ReplacingFile::ReplacingFile(const QString& target)
    : target_(target), file_(temporary_file_beside(QFileInfo(target).path())) {}

ReplacingFile::~ReplacingFile() {
    if (created_ && !replaced_)
        file_.remove();
}

// NewOnly refuses a name that exists, a link included, so nothing is ever
// written through a link planted at the temporary name. Unbuffered: callers
// write in large blocks already.
Result<void, SystemProblem> ReplacingFile::create() {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return last_system_problem(file_.errorString());
    created_ = true;
    return {};
}

// A disk that fills up part-way through a write first shows as a short write
// with no error recorded; writing the rest is what brings out the reason.
Result<void, SystemProblem> ReplacingFile::write(const char* data, qint64 size) {
    while (size > 0) {
        const qint64 written = file_.write(data, size);
        if (written <= 0)
            return last_system_problem(file_.errorString());
        data += written;
        size -= written;
    }
    return {};
}

Result<void, SystemProblem> ReplacingFile::finish_writing() {
    file_.close();
    if (file_.error() != QFileDevice::NoError)
        return last_system_problem(file_.errorString());
    return {};
}

// A rename replaces the directory entry itself, so a link at the target is
// replaced rather than followed.
Result<void, SystemProblem> ReplacingFile::replace_target() {
    if (Result<void, SystemProblem> renamed = rename_over(file_.fileName(), target_); !renamed)
        return renamed;
    replaced_ = true;
    return {};
}

} // namespace platform::base
