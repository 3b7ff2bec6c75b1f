#include "zip_extract.h"

#include "operation_error.h"
#include "win_path.h"
#include "zip_archive.h"
#include "zip_parallel_writes.h"
#include "zip_plan.h"

#include <QFileInfo>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <system_error>

namespace {

using zip_archive::shown;

// Names Windows reads as devices whatever their case and extension: opening
// "con.txt" or "LPT1.jar" would reach a device, not a file.
bool is_device_name(QStringView component) {
    static const QStringList devices{
        QStringLiteral("CON"),       QStringLiteral("PRN"),       QStringLiteral("AUX"),
        QStringLiteral("NUL"),       QStringLiteral("CONIN$"),    QStringLiteral("CONOUT$"),
        QStringLiteral("COM1"),      QStringLiteral("COM2"),      QStringLiteral("COM3"),
        QStringLiteral("COM4"),      QStringLiteral("COM5"),      QStringLiteral("COM6"),
        QStringLiteral("COM7"),      QStringLiteral("COM8"),      QStringLiteral("COM9"),
        QStringLiteral("COM\u00B9"), QStringLiteral("COM\u00B2"), QStringLiteral("COM\u00B3"),
        QStringLiteral("LPT1"),      QStringLiteral("LPT2"),      QStringLiteral("LPT3"),
        QStringLiteral("LPT4"),      QStringLiteral("LPT5"),      QStringLiteral("LPT6"),
        QStringLiteral("LPT7"),      QStringLiteral("LPT8"),      QStringLiteral("LPT9"),
        QStringLiteral("LPT\u00B9"), QStringLiteral("LPT\u00B2"), QStringLiteral("LPT\u00B3")};
    // Windows also ignores blanks between the device name and the extension.
    QStringView base = component.left(component.indexOf(u'.'));
    while (!base.isEmpty() && base.back() == u' ')
        base.chop(1);
    return devices.contains(base, Qt::CaseInsensitive);
}

// Windows refuses these characters (and control characters) in names and
// silently drops trailing dots and blanks, which would make "x." and "x" the
// same file, or ". ." the parent. A device name gets a '_' in front.
QString apply_windows_rules(QString component) {
    for (QChar& c : component)
        if (c.unicode() < 0x20 || QStringView(u":<>|\"?*").contains(c))
            c = u'_';
    while (!component.isEmpty() && (component.back() == u'.' || component.back() == u' '))
        component.chop(1);
    if (is_device_name(component))
        component.prepend(u'_');
    return component;
}

bool is_kept_component(const QString& component) {
    return !component.isEmpty() && component != u"." && component != u"..";
}

void require_destination_folder(const QString& archive_path, const QString& destination) {
    std::error_code error;
    const std::filesystem::path path(win_path::to_native(destination).toStdU16String());
    if (!std::filesystem::is_directory(path, error))
        throw OperationError({.kind = FailureKind::destination_missing,
                              .archive = archive_path,
                              .path = destination,
                              .detail = QStringLiteral("Cannot extract the archive %1: the "
                                                       "destination folder %2 does not exist.")
                                            .arg(shown(archive_path), shown(destination))});
}

// libzip reads an empty file as an archive without entries, but a download
// cut off before its first byte must not pass for an empty modpack.
void require_non_empty_archive(const QString& archive_path) {
    const QFileInfo info(win_path::to_native(archive_path));
    if (info.isFile() && info.size() == 0)
        throw OperationError(
            {.kind = FailureKind::archive_empty,
             .archive = archive_path,
             .detail = QStringLiteral("Cannot open the archive %1: the file is empty.")
                           .arg(shown(archive_path))});
}

// Superseded copies count too: they are read through all the same.
qint64 total_size(const std::vector<zip_plan::FileTask>& files) {
    qint64 total = 0;
    for (const zip_plan::FileTask& file : files)
        total += static_cast<qint64>(file.entry.size);
    return total;
}

} // namespace

namespace zip_extract {

QString clean_entry_name(const QString& entry_name, bool windows_rules) {
    QStringList kept;
    const QString relative = entry_name.mid(win_path::root_prefix_length(entry_name));
    for (QString component : win_path::split_components(relative)) {
        if (windows_rules)
            component = apply_windows_rules(component);
        if (is_kept_component(component))
            kept.append(component);
    }
    return kept.join(u'\\');
}

// Folders are made and conflicts settled in archive order first; the files
// are then written on every core. The archive's handles are closed before
// this returns, on success and on failure alike.
void extract_all(const QString& archive_path, const QString& destination,
                 const ByteProgress& progress) {
    require_destination_folder(archive_path, destination);
    require_non_empty_archive(archive_path);
    const zip_archive::Archive archive(archive_path);
    zip_parallel_writes::ParallelWrites writes(archive_path);
    zip_plan::Plan plan = zip_plan::plan_extraction(archive, archive_path, destination);
    // Only entries before a planned failure are written, so a failure in
    // writing them comes first.
    SharedByteCount written(progress, total_size(plan.files));
    std::optional<zip_plan::EntryFailure> failure =
        writes.write_files(archive, plan.files, written);
    written.report_last();
    if (!failure)
        failure = std::move(plan.planned_failure);
    if (failure)
        std::rethrow_exception(failure->error);
}

} // namespace zip_extract
