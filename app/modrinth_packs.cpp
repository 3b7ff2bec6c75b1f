#include "app/modrinth_packs.h"

#include "platform/base/operation_error.h"
#include "platform/base/replacing_file.h"
#include "platform/base/stop_signal.h"
#include "platform/base/temporary_files.h"
#include "platform/base/win_path.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <vector>

using namespace platform;

namespace modrinth_packs {
namespace {

constexpr qint64 copy_piece = 1024 * 1024;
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
    if (!QDir().mkpath(path))
        return pack_failure(base::FailureKind::folder_not_created, path,
                            base::last_system_problem(), "Could not create the folder");
    return QDir::toNativeSeparators(path);
}

void remove_old_packs() {
    const QString path = folder_path();
    base::remove_stale_temporaries(path);
    const QDateTime oldest_kept = QDateTime::currentDateTimeUtc().addDays(-days_kept);
    const QFileInfoList packs =
        QDir(path).entryInfoList({QStringLiteral("*.mrpack")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& pack : packs)
        if (pack.lastModified().toUTC() < oldest_kept)
            QFile::remove(pack.filePath());
}

base::Result<void> copy_pack(const QString& source, const QString& target,
                             const base::ByteProgress& progress) {
    QFile input(base::to_native(source));
    if (!input.open(QIODevice::ReadOnly))
        return pack_failure(base::FailureKind::source_unreadable, source,
                            base::last_system_problem(input.errorString()), "Could not read");
    base::ReplacingFile output(base::to_native(target));
    if (const base::Result<void, base::SystemProblem> done = output.create(); !done)
        return pack_failure(base::FailureKind::file_not_written, target, done.error(),
                            "Could not write");
    const qint64 total = input.size();
    base::SharedByteCount copied(progress, total);
    std::vector<char> piece(static_cast<std::size_t>(copy_piece));
    for (qint64 done = 0; done < total;) {
        // The pack under way goes with its temporary name.
        if (base::run_stop_signal().requested())
            return base::cancelled_failure(QStringLiteral("the copy of ") + source);
        const qint64 read = input.read(piece.data(), copy_piece);
        if (read <= 0)
            return pack_failure(base::FailureKind::source_unreadable, source,
                                base::last_system_problem(input.errorString()), "Could not read");
        if (const base::Result<void, base::SystemProblem> done = output.write(piece.data(), read);
            !done)
            return pack_failure(base::FailureKind::file_not_written, target, done.error(),
                                "Could not write");
        done += read;
        copied.add(read);
    }
    copied.report_last();
    if (const base::Result<void, base::SystemProblem> done = output.finish_writing(); !done)
        return pack_failure(base::FailureKind::file_not_written, target, done.error(),
                            "Could not write");
    if (const base::Result<void, base::SystemProblem> done = output.replace_target(); !done)
        return pack_failure(base::FailureKind::file_not_replaced, target, done.error(),
                            "Could not replace");
    return {};
}

} // namespace modrinth_packs
