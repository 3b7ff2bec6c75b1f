// transfer-bench: one step of an installation, run through the very functions
// the installer's jobs and its link check call, so that bench/run.sh can time
// it from outside next to other tools doing the same work.
//
//   transfer-bench extract ARCHIVE DEST   the ZIP reader, into DEST (created)
//   transfer-bench copy SRC DEST          the recursive copy
//   transfer-bench mrpack SRC FILE        the Modrinth pack made from a pack
//                                         (a folder or an archive)
//   transfer-bench download URL FILE      the Drive downloader
//   transfer-bench check URL              the check run on a typed link; prints
//                                         the name found and the body bytes read
//
// Extraction, copy and download follow their bytes as the installer's jobs
// do, so that their figures include that cost; a step whose last count falls
// short of its total fails.
//
// A failure exits with status 1 and its reason on standard error; a wrong
// command line with status 2.

#include "bench/body_bytes_received.h"
#include "drive_links/drive_download.h"
#include "drive_links/google_drive_manager.h"
#include "packs/mrpack.h"
#include "packs/pack_info.h"
#include "platform/base/byte_progress.h"
#include "platform/base/win_path.h"
#include "platform/files/tree_copy.h"
#include "platform/zip/extract.h"

#include <QDir>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>

using namespace platform;

namespace {

// Stands for the job's reporter, less the painting and the wording.
struct LastReport {
    qint64 done = 0;
    qint64 total = -1;
};
LastReport last_report;

base::ByteProgress progress_kept() {
    return [](qint64 done, qint64 total) { last_report = {done, total}; };
}

void require_complete_count() {
    if (last_report.total >= 0 && last_report.done != last_report.total)
        throw std::runtime_error(QStringLiteral("The progress ended at %1 of %2 bytes.")
                                     .arg(last_report.done)
                                     .arg(last_report.total)
                                     .toStdString());
}

// The job creates the instance folder before it extracts into it.
void extract(const QStringList& arguments) {
    const QString& destination = arguments[1];
    if (!QDir().mkpath(base::to_native(destination)))
        throw std::runtime_error(
            QStringLiteral("Could not create the folder %1").arg(destination).toStdString());
    zip::extract_all(arguments[0], destination, progress_kept()).value_or_throw();
}

void copy(const QStringList& arguments) {
    files::copy_tree(arguments[0], arguments[1], progress_kept()).value_or_throw();
}

// The benchmark's pack names no Minecraft version, which the job would have
// found or asked for before building the file.
void mrpack(const QStringList& arguments) {
    packs::PackInfo info = packs::read_pack(arguments[0]).value_or_throw();
    if (info.minecraft_version.isEmpty())
        info.minecraft_version = QStringLiteral("1.20.1");
    packs::write_mrpack(arguments[0], info, base::stem(base::base_name(arguments[0])), arguments[1],
                        progress_kept())
        .value_or_throw();
}

void download(const QStringList& arguments) {
    drive_links::download_google_drive_file(arguments[0], arguments[1], progress_kept())
        .value_or_throw();
}

// The check writes its own console lines; the reason for a failure is among them.
void check(const QStringList& arguments) {
    const auto start = std::chrono::steady_clock::now();
    const std::optional<QString> name =
        drive_links::GoogleDriveManager::check_google_drive_link(arguments[0]);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!name || name->isEmpty())
        throw std::runtime_error(QStringLiteral("The check of %1 found no usable file; its line "
                                                "on standard output says why.")
                                     .arg(arguments[0])
                                     .toStdString());
    std::printf("name: %s\nbody bytes read: %lld\nseconds: %.6f\n", name->toUtf8().constData(),
                static_cast<long long>(body_bytes_received()), elapsed.count());
}

struct Command {
    const char* name;
    const char* usage;
    qsizetype argument_count;
    void (*run)(const QStringList&);
};

constexpr Command commands[] = {
    {"extract", "extract ARCHIVE DEST", 2, &extract},
    {"copy", "copy SRC DEST", 2, &copy},
    {"mrpack", "mrpack SRC FILE", 2, &mrpack},
    {"download", "download URL FILE", 2, &download},
    {"check", "check URL", 1, &check},
};

int print_usage() {
    std::fputs("usage:\n", stderr);
    for (const Command& command : commands)
        std::fprintf(stderr, "  transfer-bench %s\n", command.usage);
    return 2;
}

const Command* find_command(const QString& name) {
    for (const Command& command : commands)
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::span<char*> words(argv, static_cast<std::size_t>(argc));
    if (words.size() < 2)
        return print_usage();
    const Command* command = find_command(QString::fromLocal8Bit(words[1]));
    QStringList arguments;
    for (const char* word : words.subspan(2))
        arguments << QString::fromLocal8Bit(word);
    if (command == nullptr || arguments.size() != command->argument_count)
        return print_usage();
    try {
        command->run(arguments);
        require_complete_count();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "transfer-bench %s: %s\n", command->name, failure.what());
        return 1;
    }
    return 0;
}
