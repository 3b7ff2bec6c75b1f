#include "platform/zip/detail/archive.h"

#include "platform/base/operation_error.h"
#include "platform/base/win_path.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

namespace platform::zip {

namespace {

// libzip asks its stream for small pieces (the local header, then 8 KiB of
// compressed data at a time), each after a seek; a large stream buffer serves
// most of them from memory, and a seek inside it costs no system call.
constexpr std::size_t stream_buffer_size = 1 << 20;

QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

QString libzip_reason(zip_error_t& error) {
    return QString::fromUtf8(zip_error_strerror(&error));
}

QString libzip_reason(int code, int system_code = 0) {
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, code, system_code);
    const QString reason = libzip_reason(error);
    zip_error_fini(&error);
    return reason;
}

FILE* open_stream(const QString& native_path) {
#ifdef Q_OS_WIN
    return _wfopen(reinterpret_cast<const wchar_t*>(native_path.utf16()), L"rb");
#else
    return std::fopen(QFile::encodeName(native_path).constData(), "rb");
#endif
}

// The same reasons as libzip gives when it opens the file itself.
QString open_failure_reason(int system_code) {
    return system_code == ENOENT ? libzip_reason(ZIP_ER_NOENT)
                                 : libzip_reason(ZIP_ER_OPEN, system_code);
}

// What the player can do about an archive that does not open: it is missing,
// out of reach, or no archive at all.
base::Cause cause_of_libzip_error(const zip_error_t& error) {
    switch (zip_error_code_zip(&error)) {
    case ZIP_ER_NOENT:
        return base::Cause::not_found;
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
        return base::Cause::not_a_zip;
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
        return base::cause_of_errno(zip_error_code_system(&error));
    default:
        return base::Cause::other;
    }
}

} // namespace

bool Entry::is_folder() const {
    return !name.isEmpty() && base::is_separator(name.back());
}

QString describe(const Entry& entry, const QString& archive_path) {
    return QStringLiteral("the entry %1 of the archive %2")
        .arg(quoted(entry.name), shown(archive_path));
}

QString shown(const QString& path) {
    return quoted(base::to_native(path));
}

// No ZIP_CHECKCONS: the libzip of Debian 12 (1.7.3) then refuses archives with
// two entries of the same name, whose later copy must win, archives written by
// macOS Archive Utility (sizes in a local header that also announces a data
// descriptor) and archives followed by stray bytes. Every entry's CRC and size
// are still checked as it is read.
Archive::Archive(const QString& archive_path)
    : path_(archive_path), stream_buffer_(new char[stream_buffer_size]) {
    const auto failure = [&](const QString& reason, base::Cause cause) {
        return base::OperationError(
            {.kind = base::FailureKind::archive_unreadable,
             .cause = cause,
             .archive = path_,
             .detail =
                 QStringLiteral("Cannot open the archive %1: %2.").arg(shown(path_), reason)});
    };
    FILE* stream = open_stream(base::to_native(path_));
    if (stream == nullptr) {
        const int system_code = errno;
        throw failure(open_failure_reason(system_code), base::cause_of_errno(system_code));
    }
    std::setvbuf(stream, stream_buffer_.get(), _IOFBF, stream_buffer_size);
    zip_error_t error;
    zip_error_init(&error);
    // From here on the source owns the stream, and whatever holds the source closes it.
    zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
    if (source == nullptr) {
        std::fclose(stream);
        const QString reason = libzip_reason(error);
        const base::Cause cause = cause_of_libzip_error(error);
        zip_error_fini(&error);
        throw failure(reason, cause);
    }
    handle_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (handle_ == nullptr) {
        zip_source_free(source);
        const QString reason = libzip_reason(error);
        const base::Cause cause = cause_of_libzip_error(error);
        zip_error_fini(&error);
        throw failure(reason, cause);
    }
    zip_error_fini(&error);
}

// Opened read-only, so there is nothing to write back: discard, never close.
Archive::~Archive() {
    zip_discard(handle_);
}

zip_uint64_t Archive::entry_count() const {
    return static_cast<zip_uint64_t>(zip_get_num_entries(handle_, 0));
}

Entry Archive::read_entry(zip_uint64_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    const auto failure = [&](const QString& reason) {
        return base::OperationError(
            {.kind = base::FailureKind::entry_record_unreadable,
             .archive = path_,
             .number = static_cast<qint64>(index),
             .detail = QStringLiteral("Cannot read entry %1 of the archive %2: %3.")
                           .arg(index)
                           .arg(shown(path_), reason)});
    };
    if (zip_stat_index(handle_, index, 0, &stat) != 0)
        throw failure(QString::fromUtf8(zip_strerror(handle_)));
    constexpr zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE |
                                    ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if ((stat.valid & needed) != needed)
        throw failure(QStringLiteral("its record is incomplete"));
    // libzip hands names out as UTF-8, converted from CP437 where needed.
    return Entry{index,
                 QString::fromUtf8(stat.name),
                 stat.size,
                 stat.comp_size,
                 stat.comp_method,
                 stat.encryption_method};
}

} // namespace platform::zip
