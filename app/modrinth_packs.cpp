/*
 * Keeps a dated store of pack files in one folder, the only state these functions share. A
 * transfer job first clears out what has expired, then asks for the folder, which is created at
 * that point if needed, and has a pack copied or written there. A pack's age is its file's
 * modification time, so whatever writes one has to leave it with a current time.
 */
#include "app/modrinth_packs.h"

#include "platform/base/operation_error.h"
#include "platform/base/temporary_files.h"
#include "platform/base/win_path.h"
#include "platform/files/file_copy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace platform;

namespace modrinth_packs {
namespace {

constexpr int days_kept = 7;

QString folder_path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/modpack-installer/modrinth-packs");
}

base::Failure pack_failure(base::FailureKind kind, const QString& path,
                           const base::SystemProblem& problem, const char* what) {
    return base::file_failure(
        kind, path, problem,
        QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), path, problem.words));
}

} // namespace

base::Result<QString> folder() {
    const QString path = folder_path();
    // mkpath also succeeds when the folder exists already. The system's problem is read straight
    // after a failure, before another call can replace it.
    if (!QDir().mkpath(path))
        return pack_failure(base::FailureKind::folder_not_created, path,
                            base::last_system_problem(), "Could not create the folder");
    return QDir::toNativeSeparators(path);
}

void remove_old_packs() {
    const QString path = folder_path();
    base::remove_stale_temporaries(path);
    // A run at noon UTC on the 10th deletes packs modified before noon on the 3rd; one from
    // exactly noon stays, as the comparison is strict.
    const QDateTime oldest_kept = QDateTime::currentDateTimeUtc().addDays(-days_kept);
    // A folder not made yet gives an empty list, so a first run passes through here without error.
    const QFileInfoList packs =
        QDir(path).entryInfoList({QStringLiteral("*.mrpack")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& pack : packs)
        if (pack.lastModified().toUTC() < oldest_kept)
            QFile::remove(pack.filePath());
}

base::Result<void> copy_pack(const QString& source, const QString& target,
                             const base::ByteProgress& progress) {
    const QString from = base::to_native(source);
    base::SharedByteCount copied(progress, QFileInfo(from).size());
    // A file of now, so that the week it is kept starts with this run.
    if (base::Result<void> done =
            files::copy_file(from, base::to_native(target),
                             {.target = files::Target::is_new,
                              .times = files::Times::of_now,
                              .copied = [&](qint64 bytes) { copied.add(bytes); }});
        !done)
        return done;
    // Reached only once the copy has succeeded; a failed one returns above without this last
    // report.
    copied.report_last();
    return {};
}

} // namespace modrinth_packs
