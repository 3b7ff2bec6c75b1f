#pragma once

#include <QString>

#include <stdexcept>
#include <system_error>
#include <vector>

namespace platform::base {

// What failed, as the layer that words failures for the player tells them
// apart. The platform layers only classify; the player's sentences are written
// elsewhere, once.
enum class FailureKind {
    // Archives and their entries
    archive_unreadable,
    archive_empty,
    archive_without_entries,
    destination_missing,
    entry_without_usable_name,
    entry_encrypted,
    entry_method_unsupported,
    entry_crc_error,
    entry_unreadable,
    entry_size_mismatch,
    entries_overlap,
    // Files and folders being written
    file_in_the_way,
    folder_in_the_way,
    folder_not_created,
    file_not_written,
    file_not_replaced,
    file_not_deleted,
    not_enough_space,
    // Folder copies
    source_not_a_folder,
    destination_inside_source,
    source_unreadable,
    stamp_not_set,
    link_to_nothing,
    neither_file_nor_folder,
    link_loop,
    link_into_destination,
    copies_failed,
    // Downloads
    download_cut_short,
    range_mismatch,
    service_quota,
    service_file_missing,
    service_sign_in,
    service_refusal,
    http_status,
    web_page_instead_of_file,
    confirmation_loop,
    tls_refused,
    connection_failed,
    server_too_slow,
    too_many_redirects,
    insecure_address,
    network_failure,
    // The jobs themselves
    cancelled,
    unusable_name,
    // Packs a launcher cannot take as they are
    pack_is_curseforge_export,
    pack_needs_modrinth_downloads,
    pack_without_minecraft_version,
    pack_without_loader,
    temporary_folder_not_created,
    temporary_folder_not_removed,
};

// Why the system refused, where its error code tells: what a player can act on.
enum class Cause { other, disk_full, permission_denied, in_use, not_found, not_a_zip };

// The system's own words for a failed step and what they mean.
struct SystemProblem {
    QString words;
    Cause cause = Cause::other;
};

// Reads the cause from the error code the system left for the call that just
// failed (errno, and GetLastError on Windows), so call it at once. Without
// words given, the system's own are taken.
SystemProblem last_system_problem(const QString& words);
SystemProblem last_system_problem();
Cause cause_of_errno(int code);
SystemProblem system_problem(const std::error_code& error);

// One failure: its kind, what it concerns and the technical detail. Paths are
// the program's own texts, full; entries are named as the archive stores them.
// Every member has a default so that a failure names only what concerns it
// (designated initializers leave the rest out without a warning).
struct Failure {
    FailureKind kind = FailureKind::network_failure;
    Cause cause = Cause::other;
    QString archive = {};
    QString entry = {};
    // The second entry, for a failure that concerns two.
    QString other_entry = {};
    QString path = {};
    QString url = {};
    // Which of these count depends on the kind: a method, an entry's index,
    // bytes held and recorded, attempts made, an HTTP status.
    qint64 number = -1;
    qint64 second_number = -1;
    // An English line with full paths and the words of the system, libzip or
    // libcurl: for the console, where a report of the failure is read.
    QString detail = {};
    // The failures of a copy that went on past them, in the order of its walk.
    std::vector<Failure> parts = {};
    // What failed afterwards while cleaning up.
    std::vector<Failure> then = {};
};

// A failure about one file or folder, with what the system said about it.
Failure file_failure(FailureKind kind, const QString& path, const SystemProblem& problem,
                     const QString& detail);

// The one exception type of the platform layers, carrying its Failure; what()
// is the technical detail.
class OperationError : public std::runtime_error {
public:
    explicit OperationError(Failure failure)
        : std::runtime_error(failure.detail.toStdString()), failure_(std::move(failure)) {}

    const Failure& failure() const { return failure_; }

private:
    Failure failure_;
};

} // namespace platform::base
