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

// A zip_error_t lives where it is declared; only its contents need freeing.
using ErrorContents = base::CHandle<zip_error_t, zip_error_fini>;
using Stream = base::CHandle<FILE, ::fclose>;
using Source = base::CHandle<zip_source_t, zip_source_free>;

QString libzip_reason(zip_error_t& error) {
    return QString::fromUtf8(zip_error_strerror(&error));
}

QString libzip_reason(int code, int system_code = 0) {
    zip_error_t error;
    zip_error_init(&error);
    const ErrorContents contents(&error);
    zip_error_set(&error, code, system_code);
    return libzip_reason(error);
}

Stream open_stream(const QString& native_path) {
#ifdef Q_OS_WIN
    return Stream(_wfopen(reinterpret_cast<const wchar_t*>(native_path.utf16()), L"rb"));
#else
    return Stream(std::fopen(QFile::encodeName(native_path).constData(), "rb"));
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

base::Failure open_failure(const QString& archive_path, const QString& reason, base::Cause cause) {
    return {.kind = base::FailureKind::archive_unreadable,
            .cause = cause,
            .archive = archive_path,
            .detail =
                QStringLiteral("Cannot open the archive %1: %2.").arg(shown(archive_path), reason)};
}

base::Failure open_failure(const QString& archive_path, zip_error_t& error) {
    return open_failure(archive_path, libzip_reason(error), cause_of_libzip_error(error));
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
base::Result<Archive> Archive::open(const QString& archive_path) {
    // Declared before the stream, which may read into it until it is closed.
    auto stream_buffer = std::make_unique_for_overwrite<char[]>(stream_buffer_size);
    Stream stream = open_stream(base::to_native(archive_path));
    if (stream == nullptr) {
        const int system_code = errno;
        return open_failure(archive_path, open_failure_reason(system_code),
                            base::cause_of_errno(system_code));
    }
    std::setvbuf(stream.get(), stream_buffer.get(), _IOFBF, stream_buffer_size);
    zip_error_t error;
    zip_error_init(&error);
    const ErrorContents contents(&error);
    Source source(zip_source_filep_create(stream.get(), 0, -1, &error));
    if (source == nullptr)
        return open_failure(archive_path, error);
    // From here on the source owns the stream, and whatever holds the source closes it.
    static_cast<void>(stream.release());
    ZipHandle handle(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
    if (handle == nullptr)
        return open_failure(archive_path, error);
    static_cast<void>(source.release());
    return Archive(archive_path, std::move(stream_buffer), std::move(handle));
}

Archive::Archive(const QString& path, std::unique_ptr<char[]> stream_buffer, ZipHandle handle)
    : path_(path), stream_buffer_(std::move(stream_buffer)), handle_(std::move(handle)) {}

zip_uint64_t Archive::entry_count() const {
    return static_cast<zip_uint64_t>(zip_get_num_entries(handle_.get(), 0));
}

base::Result<Entry> Archive::read_entry(zip_uint64_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    const auto failure = [&](const QString& reason) -> base::Failure {
        return {.kind = base::FailureKind::entry_record_unreadable,
                .archive = path_,
                .number = static_cast<qint64>(index),
                .detail = QStringLiteral("Cannot read entry %1 of the archive %2: %3.")
                              .arg(index)
                              .arg(shown(path_), reason)};
    };
    if (zip_stat_index(handle_.get(), index, 0, &stat) != 0)
        return failure(QString::fromUtf8(zip_strerror(handle_.get())));
    constexpr zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE |
                                    ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if ((stat.valid & needed) != needed)
        return failure(QStringLiteral("its record is incomplete"));
    // libzip hands names out as UTF-8, converted from CP437 where needed.
    return Entry{index,
                 QString::fromUtf8(stat.name),
                 stat.size,
                 stat.comp_size,
                 stat.comp_method,
                 stat.encryption_method};
}

} // namespace platform::zip
