// The three jobs that place a modpack into the instances folder. They run on
// the worker, report through update_progress and fail by throwing.

#include "app/interface.h"

#include "app/modrinth_packs.h"
#include "app/progress_text.h"
#include "app/transfer_rate.h"
#include "drive_links/drive_download.h"
#include "packs/mrpack.h"
#include "packs/pack_info.h"
#include "platform/base/folder_in_use.h"
#include "platform/base/operation_error.h"
#include "platform/base/win_path.h"
#include "platform/files/tree_copy.h"
#include "platform/zip/extract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

using namespace platform;

namespace {

const QString downloading = QStringLiteral("Téléchargement de Google Drive...");
const QString extracting = QStringLiteral("Extraction du .zip vers le dossier des instances");
const QString deleting_download = QStringLiteral("Suppression du .zip originel");
const QString copying = QStringLiteral("Copie du dossier vers le dossier des instances");
const QString preparing_for_modrinth =
    QStringLiteral("Préparation du pack pour l'application Modrinth");
const QString done = QStringLiteral("Terminé");
const QString curseforge_entry = QStringLiteral("- CurseForge");

// Names come from a picker or a web page. They are given Windows' rules, so
// that the name made is the one the player reads, not one Windows shortens
// ("My Pack .zip") or refuses ("Pack v2?.zip"). One left empty or only dots
// and blanks would put the files beside the instance folder instead of inside.
QString require_plain_name(const QString& name, const QString& source) {
    const QString usable = base::windows_file_name(name);
    if (!base::is_plain_folder_name(usable))
        throw base::OperationError(
            {.kind = base::FailureKind::unusable_name,
             .path = source,
             .detail = QStringLiteral("\"%1\" gives no usable folder or file name").arg(source)});
    return usable;
}

void create_folder(const QString& path) {
    if (!QDir().mkpath(base::to_native(path))) {
        const base::SystemProblem problem = base::last_system_problem();
        throw base::OperationError(base::file_failure(
            base::FailureKind::folder_not_created, path, problem,
            QStringLiteral("Could not create the folder %1: %2").arg(path, problem.words)));
    }
}

void delete_file(const QString& path) {
    QFile file(base::to_native(path));
    if (!file.remove()) {
        const base::SystemProblem problem = base::last_system_problem(file.errorString());
        throw base::OperationError(
            base::file_failure(base::FailureKind::file_not_deleted, path, problem,
                               QStringLiteral("Could not delete %1: %2").arg(path, problem.words)));
    }
}

// Each run's download folder carries this name, then random letters, so that
// the folders of runs that died can be found again.
const QString download_folder_prefix = QStringLiteral("modpack-installer-download-");

QTemporaryDir new_download_folder() {
    return QTemporaryDir(QDir::tempPath() + u'/' + download_folder_prefix +
                         QStringLiteral("XXXXXX"));
}

// A run killed, or cut off with the power, leaves its download folder behind.
// A live run marks its folder as in use, so another installer running at the
// same time keeps its own.
void remove_download_folders_of_dead_runs() {
    const QDir area(QDir::tempPath());
    const QStringList folders =
        area.entryList({download_folder_prefix + u'*'},
                       QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : folders)
        if (const QString folder = area.filePath(name); !base::is_folder_in_use(folder))
            QDir(folder).removeRecursively();
}

// A private folder for the download that is removed on every way out of the
// job. A removal that fails fails the job; after a step that has failed
// already, its reason follows that step's, so that the cause is still read
// first and the folder left behind is not passed over in silence.
class DownloadFolder {
public:
    DownloadFolder() {
        if (!folder_.isValid())
            throw base::OperationError(creation_failure(folder_.errorString()));
        in_use_.emplace(folder_.path());
        if (!in_use_->is_held())
            throw base::OperationError(creation_failure(base::last_system_problem().words));
    }

    QString path() const { return folder_.path(); }

    template <typename Steps> void use_then_remove(Steps&& steps) {
        try {
            steps();
        } catch (const base::OperationError& error) {
            if (!remove()) {
                base::Failure failure = error.failure();
                failure.then.push_back(removal_failure());
                throw base::OperationError(std::move(failure));
            }
            throw;
        } catch (const std::exception& error) {
            if (!remove()) {
                base::Failure failure = removal_failure();
                failure.detail.prepend(QString::fromUtf8(error.what()) + QStringLiteral("; "));
                throw base::OperationError(std::move(failure));
            }
            throw;
        }
        if (!remove())
            throw base::OperationError(removal_failure());
    }

private:
    // On Windows the mark would keep the folder itself from being removed.
    bool remove() {
        in_use_.reset();
        return folder_.remove();
    }

    static base::Failure creation_failure(const QString& words) {
        return {.kind = base::FailureKind::temporary_folder_not_created,
                .path = QDir::tempPath(),
                .detail = QStringLiteral("Could not create a temporary folder in %1: %2")
                              .arg(QDir::tempPath(), words)};
    }

    base::Failure removal_failure() const {
        return {.kind = base::FailureKind::temporary_folder_not_removed,
                .path = folder_.path(),
                .detail =
                    QStringLiteral("Could not remove the temporary folder %1").arg(folder_.path())};
    }

    QTemporaryDir folder_ = new_download_folder();
    // Declared after the folder, so that it goes first.
    std::optional<base::FolderInUse> in_use_;
};

// The bar moves from `from` to `to` as the step's bytes come in, busy while
// their total is unknown. The transfer's threads call this at most a few
// times a second and one at a time, so the speed is measured here, where the
// bytes are, rather than when the interface thread gets round to it.
base::ByteProgress step_progress(Interface& ui, double from, double to) {
    using namespace std::chrono;
    auto rate = std::make_shared<TransferRate>();
    const steady_clock::time_point start = steady_clock::now();
    return [&ui, from, to, rate, start](qint64 done, qint64 total) {
        rate->add(duration_cast<milliseconds>(steady_clock::now() - start), done);
        std::optional<double> value;
        if (total > 0)
            value = from + (to - from) * static_cast<double>(done) / static_cast<double>(total);
        else if (total == 0)
            value = to;
        ui.update_transfer(value, progress_text::detail_line(done, total, rate->bytes_per_second(),
                                                             rate->time_left(total)));
    };
}

base::Failure pack_refusal(base::FailureKind kind, const QString& source, const char* why) {
    return {.kind = kind,
            .path = source,
            .detail = QStringLiteral("\"%1\" %2").arg(source, QString::fromLatin1(why))};
}

// Refused before anything is written: what the chosen launcher could not take.
void require_installable(const packs::PackInfo& pack, const QString& source,
                         Interface::Destination destination) {
    using base::FailureKind;
    if (pack.shape == packs::PackShape::curseforge_export)
        throw base::OperationError(pack_refusal(FailureKind::pack_is_curseforge_export, source,
                                                "holds only references to CurseForge's files"));
    if (destination == Interface::Destination::instance_folder) {
        if (pack.mrpack_has_remote_files)
            throw base::OperationError(pack_refusal(FailureKind::pack_needs_modrinth_downloads,
                                                    source,
                                                    "lists files to download from Modrinth"));
        return;
    }
    if (pack.shape == packs::PackShape::mrpack)
        return;
    if (pack.minecraft_version.isEmpty())
        throw base::OperationError(pack_refusal(FailureKind::pack_without_minecraft_version, source,
                                                "names no Minecraft version"));
    const bool loader_unknown =
        pack.loader == packs::Loader::none ? pack.mod_count > 0 : pack.loader_version.isEmpty();
    if (loader_unknown)
        throw base::OperationError(pack_refusal(FailureKind::pack_without_loader, source,
                                                "holds mods but names no exact mod loader"));
}

// Every game root in turn, so that a Modrinth pack's client files win over
// its common ones, as the app itself would lay them.
void put_into_instance(const QString& source, const packs::PackInfo& pack,
                       const QStringList& left_out, const QString& instance,
                       const base::ByteProgress& progress) {
    if (QFileInfo(base::to_native(source)).isDir()) {
        for (const QString& root : pack.game_roots)
            files::copy_tree(base::join(source, root), instance, progress, left_out)
                .value_or_throw();
        return;
    }
    create_folder(instance);
    for (const QString& root : pack.game_roots)
        zip::extract_all(source, instance, progress, {.roots = {root}, .left_out = left_out})
            .value_or_throw();
}

bool is_mrpack_file(const QString& path) {
    return base::base_name(path).endsWith(QStringLiteral(".mrpack"), Qt::CaseInsensitive);
}

} // namespace

void Interface::transfer_google_drive(const QString& instances_path) {
    remove_download_folders_of_dead_runs();
    modrinth_packs::remove_old_packs();
    const QString download_name = require_plain_name(base::base_name(filename), filename);
    const QString instance_name = require_plain_name(base::stem(download_name), filename);

    DownloadFolder download_folder;
    download_folder.use_then_remove([&] {
        const QString download_path = base::join(download_folder.path(), download_name);

        update_progress(0, downloading);
        drive_links::download_google_drive_file(file_path, download_path,
                                                step_progress(*this, 0, 33))
            .value_or_throw();

        place_pack(download_path, instance_name, instances_path, 33, 67, extracting);

        update_progress(67, deleting_download);
        delete_file(download_path);
    });

    update_progress(100, done);
    finish_transfer_process();
}

void Interface::transfer_folder(const QString& instances_path) {
    remove_download_folders_of_dead_runs();
    modrinth_packs::remove_old_packs();
    const QString instance_name = require_plain_name(base::base_name(file_path), file_path);

    place_pack(file_path, instance_name, instances_path, 0, 100, copying);

    update_progress(100, done);
    finish_transfer_process();
}

void Interface::transfer_zip(const QString& instances_path) {
    remove_download_folders_of_dead_runs();
    modrinth_packs::remove_old_packs();
    const QString instance_name =
        require_plain_name(base::stem(base::base_name(file_path)), file_path);

    place_pack(file_path, instance_name, instances_path, 0, 100, extracting);

    update_progress(100, done);
    finish_transfer_process();
}

// What goes into the instance is the pack's game folder, whatever wraps it;
// another launcher's bookkeeping stays out of a CurseForge instance, which
// reads only its own.
void Interface::place_pack(const QString& source, const QString& instance_name,
                           const QString& instances_path, double from, double to,
                           const QString& instance_message) {
    const packs::PackInfo pack = packs::read_pack(source).value_or_throw();
    require_installable(pack, source, destination);
    if (destination == Destination::modrinth_app) {
        update_progress(from, preparing_for_modrinth);
        return prepare_modrinth_pack(source, pack, instance_name, from, to);
    }
    const bool for_curseforge = application == curseforge_entry;
    update_progress(from, instance_message);
    put_into_instance(source, pack, for_curseforge ? pack.left_out : QStringList(),
                      base::join(instances_path, instance_name), step_progress(*this, from, to));
    curseforge_lists_it_not = for_curseforge && !pack.has_curseforge_instance_file &&
                              file_type == QLatin1String("google drive");
}

// A pack that is one already goes to the app as it is: where the player keeps
// it, or, when it came under another name or was downloaded, copied into our
// folder under a name the app takes.
void Interface::prepare_modrinth_pack(const QString& source, const packs::PackInfo& pack,
                                      const QString& pack_name, double from, double to) {
    if (pack.shape == packs::PackShape::mrpack && is_mrpack_file(source) &&
        file_type != QLatin1String("google drive")) {
        prepared_pack = source;
        return;
    }
    const QString target =
        base::join(modrinth_packs::folder().value_or_throw(),
                   require_plain_name(pack_name + QStringLiteral(".mrpack"), pack_name));
    const base::ByteProgress progress = step_progress(*this, from, to);
    if (pack.shape == packs::PackShape::mrpack)
        modrinth_packs::copy_pack(source, target, progress).value_or_throw();
    else
        packs::write_mrpack(source, pack, pack.name.isEmpty() ? pack_name : pack.name, target,
                            progress)
            .value_or_throw();
    prepared_pack = target;
}
