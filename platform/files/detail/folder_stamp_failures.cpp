/*
 * Builds the failures for folder stamps: both functions choose a kind and a message, and
 * stamp_failure fills in the path and the reason.
 */
#include "platform/files/detail/folder_stamp_failures.h"

namespace platform::files {

namespace {

base::Failure stamp_failure(base::FailureKind kind, const QString& native_path,
                            const QString& message, const QString& reason) {
    // Both values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a folder named "a%2b" would have the reason inserted into its own name.
    return {.kind = kind, .path = native_path, .detail = message.arg(native_path, reason)};
}

} // namespace

base::Failure stamp_not_read(const QString& native_path, const QString& message,
                             const QString& reason) {
    return stamp_failure(base::FailureKind::source_unreadable, native_path, message, reason);
}

base::Failure stamp_not_applied(const QString& native_path, const QString& reason) {
    return stamp_failure(base::FailureKind::stamp_not_set, native_path,
                         QStringLiteral("cannot set the times and permissions of \"%1\" (%2)"),
                         reason);
}

} // namespace platform::files
