#include "replacing_file.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

namespace {

// A name of fixed length, so that a target whose name is as long as the file
// system allows still gets its temporary file. The leading dot keeps it out of
// ordinary listings while it exists.
QString temporary_name_beside(const QString& target) {
    return QFileInfo(target).path() +
           QStringLiteral("/.new-%1.part")
               .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

std::filesystem::path filesystem_path(const QString& path) {
    return QFileInfo(path).filesystemFilePath();
}

} // namespace

ReplacingFile::ReplacingFile(const QString& target)
    : target_(target), file_(temporary_name_beside(target)) {}

ReplacingFile::~ReplacingFile() {
    if (created_ && !replaced_)
        file_.remove();
}

// NewOnly refuses a name that exists, a link included, so nothing is ever
// written through a link planted at the temporary name. Unbuffered: callers
// write in large blocks already.
QString ReplacingFile::create() {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return file_.errorString();
    created_ = true;
    return {};
}

// A disk that fills up part-way through a write first shows as a short write
// with no error recorded; writing the rest is what brings out the reason.
QString ReplacingFile::write(const char* data, qint64 size) {
    while (size > 0) {
        const qint64 written = file_.write(data, size);
        if (written <= 0)
            return file_.errorString();
        data += written;
        size -= written;
    }
    return {};
}

QString ReplacingFile::finish_writing() {
    file_.close();
    return file_.error() == QFileDevice::NoError ? QString() : file_.errorString();
}

// A rename replaces the directory entry itself, so a link at the target is
// replaced rather than followed.
QString ReplacingFile::replace_target() {
    std::error_code error;
    std::filesystem::rename(filesystem_path(file_.fileName()), filesystem_path(target_), error);
    if (error)
        return QString::fromStdString(error.message());
    replaced_ = true;
    return {};
}
