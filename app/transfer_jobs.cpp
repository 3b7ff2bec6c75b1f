// The three jobs that place a modpack into the instances folder. They run on
// the worker, report through update_progress and fail by throwing.

#include "interface.h"

#include "drive_download.h"
#include "operation_error.h"
#include "progress_text.h"
#include "transfer_rate.h"
#include "tree_copy.h"
#include "win_path.h"
#include "zip_extract.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace {

const QString downloading = QStringLiteral("Téléchargement de Google Drive...");
const QString extracting = QStringLiteral("Extraction du .zip vers le dossier des instances");
const QString deleting_download = QStringLiteral("Suppression du .zip originel");
const QString copying = QStringLiteral("Copie du dossier vers le dossier des instances");
const QString done = QStringLiteral("Terminé");

// Names come from a picker or a web page; one that is empty or only dots and
// blanks would put the files beside the instance folder instead of inside it.
QString require_plain_name(const QString& name, const QString& source) {
    if (!win_path::is_plain_folder_name(name))
        throw OperationError(
            {.kind = FailureKind::unusable_name,
             .path = source,
             .detail = QStringLiteral("\"%1\" gives no usable folder or file name").arg(source)});
    return name;
}

void create_folder(const QString& path) {
    if (!QDir().mkpath(win_path::to_native(path))) {
        const SystemProblem problem = last_system_problem();
        throw OperationError(file_failure(
            FailureKind::folder_not_created, path, problem,
            QStringLiteral("Could not create the folder %1: %2").arg(path, problem.words)));
    }
}

void delete_file(const QString& path) {
    QFile file(win_path::to_native(path));
    if (!file.remove()) {
        const SystemProblem problem = last_system_problem(file.errorString());
        throw OperationError(
            file_failure(FailureKind::file_not_deleted, path, problem,
                         QStringLiteral("Could not delete %1: %2").arg(path, problem.words)));
    }
}

// A private folder for the download that is removed on every way out of the
// job. A removal that fails fails the job; after a step that has failed
// already, its reason follows that step's, so that the cause is still read
// first and the folder left behind is not passed over in silence.
class DownloadFolder {
public:
    DownloadFolder() {
        if (!folder_.isValid())
            throw OperationError(
                {.kind = FailureKind::temporary_folder_not_created,
                 .path = QDir::tempPath(),
                 .detail = QStringLiteral("Could not create a temporary folder in %1: %2")
                               .arg(QDir::tempPath(), folder_.errorString())});
    }

    QString path() const { return folder_.path(); }

    template <typename Steps> void use_then_remove(Steps&& steps) {
        try {
            steps();
        } catch (const OperationError& error) {
            if (!folder_.remove()) {
                Failure failure = error.failure();
                failure.then.push_back(removal_failure());
                throw OperationError(std::move(failure));
            }
            throw;
        } catch (const std::exception& error) {
            if (!folder_.remove()) {
                Failure failure = removal_failure();
                failure.detail.prepend(QString::fromUtf8(error.what()) + QStringLiteral("; "));
                throw OperationError(std::move(failure));
            }
            throw;
        }
        if (!folder_.remove())
            throw OperationError(removal_failure());
    }

private:
    Failure removal_failure() const {
        return {.kind = FailureKind::temporary_folder_not_removed,
                .path = folder_.path(),
                .detail =
                    QStringLiteral("Could not remove the temporary folder %1").arg(folder_.path())};
    }

    QTemporaryDir folder_;
};

// The bar moves from `from` to `to` as the step's bytes come in, busy while
// their total is unknown. The transfer's threads call this at most a few
// times a second and one at a time, so the speed is measured here, where the
// bytes are, rather than when the interface thread gets round to it.
ByteProgress step_progress(Interface& ui, double from, double to) {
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

} // namespace

void Interface::transfer_google_drive(const QString& instances_path) {
    const QString download_name = require_plain_name(win_path::base_name(filename), filename);
    const QString instance_name = require_plain_name(win_path::stem(download_name), filename);

    DownloadFolder download_folder;
    download_folder.use_then_remove([&] {
        const QString download_path = win_path::join(download_folder.path(), download_name);

        update_progress(0, downloading);
        download_google_drive_file(file_path, download_path, step_progress(*this, 0, 33));

        update_progress(33, extracting);
        const QString destination = win_path::join(instances_path, instance_name);
        create_folder(destination);
        zip_extract::extract_all(download_path, destination, step_progress(*this, 33, 67));

        update_progress(67, deleting_download);
        delete_file(download_path);
    });

    update_progress(100, done);
    finish_transfer_process();
}

void Interface::transfer_folder(const QString& instances_path) {
    const QString instance_name = require_plain_name(win_path::base_name(file_path), file_path);

    update_progress(0, copying);
    tree_copy::copy_tree(file_path, win_path::join(instances_path, instance_name),
                         step_progress(*this, 0, 100));

    update_progress(100, done);
    finish_transfer_process();
}

void Interface::transfer_zip(const QString& instances_path) {
    const QString instance_name =
        require_plain_name(win_path::stem(win_path::base_name(file_path)), file_path);

    update_progress(0, extracting);
    const QString destination = win_path::join(instances_path, instance_name);
    create_folder(destination);
    zip_extract::extract_all(file_path, destination, step_progress(*this, 0, 100));

    update_progress(100, done);
    finish_transfer_process();
}
