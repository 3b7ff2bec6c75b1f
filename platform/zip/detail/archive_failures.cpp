#include "platform/zip/detail/archive_failures.h"

#include "platform/base/c_handle.h"
#include "platform/base/win_path.h"

#include <zip.h>

namespace platform::zip {

namespace {

// A zip_error_t lives where it is declared; only its contents need freeing.
using ErrorContents = base::CHandle<zip_error_t, zip_error_fini>;

// What the player can do about an archive that does not open: it is missing,
// out of reach, or no archive at all.
base::Cause cause_of(int zip_error, int system_error) {
    switch (zip_error) {
    case ZIP_ER_NOENT:
        return base::Cause::not_found;
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
        return base::Cause::not_a_zip;
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
        return base::cause_of_errno(system_error);
    default:
        return base::Cause::other;
    }
}

} // namespace

QString shown(const QString& path) {
    return u'"' + base::to_native(path) + u'"';
}

QString libzip_reason(int zip_error, int system_error) {
    zip_error_t error;
    zip_error_init(&error);
    const ErrorContents contents(&error);
    zip_error_set(&error, zip_error, system_error);
    return QString::fromUtf8(zip_error_strerror(&error));
}

base::Failure archive_failure(const QString& archive_path, int zip_error, int system_error) {
    return {.kind = base::FailureKind::archive_unreadable,
            .cause = cause_of(zip_error, system_error),
            .archive = archive_path,
            .detail = QStringLiteral("Cannot open the archive %1: %2.")
                          .arg(shown(archive_path), libzip_reason(zip_error, system_error))};
}

} // namespace platform::zip
