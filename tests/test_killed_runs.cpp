// Each job killed outright (SIGKILL, as a power cut or the task manager
// would) at many points, then run again to its end: the instance holds every
// file old or new, never half-written, and once the second run is over no
// temporary file and no download folder is left anywhere. The job runs in
// killed_run_child, which dies as soon as it writes past the kill point into
// any one file, so the points are counted in bytes, not in time.

#include "platform/base/folder_in_use.h"
#include "platform/base/temporary_files.h"
#include "tests/fixtures/fake_drive_server.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/file_tree.h"
#include "tests/fixtures/temporary_area.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace platform;

namespace {

// The pack the jobs install, its files of rising sizes, and the older copy of
// it already in the instance: every shared name has other contents, and one
// file of the old copy is no longer in the pack.
Tree new_pack() {
    Tree pack = {{"config/b.toml", "enabled = true\n"}};
    for (int file = 0; file < 10; ++file)
        pack[QStringLiteral("mods/m%1.jar").arg(file)] = random_bytes((file + 1) * 96 * 1024, file);
    return pack;
}

Tree old_pack() {
    Tree pack = {{"config/b.toml", "enabled = false\n"}, {"mods/gone.jar", "gone"}};
    for (int file = 0; file < 10; file += 3)
        pack[QStringLiteral("mods/m%1.jar").arg(file)] =
            random_bytes((file + 1) * 90 * 1024, 100 + file);
    return pack;
}

constexpr qint64 largest_file = 10 * 96 * 1024;
constexpr int points_per_job = 12;

// Runs killed_run_child; gives its wait status.
int run_child(const QStringList& arguments) {
    std::vector<QByteArray> texts = {QByteArray(KILLED_RUN_CHILD)};
    for (const QString& argument : arguments)
        texts.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

bool killed(int status) {
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool succeeded(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The files of the instance once the temporary files are set aside.
Tree placed_files(const QString& instance) {
    Tree files = read_tree(instance);
    std::erase_if(files, [](const auto& file) {
        return base::is_temporary_file_name(QFileInfo(file.first).fileName());
    });
    return files;
}

} // namespace

class TestKilledRuns : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void killed_then_run_again_data();
    void killed_then_run_again();
    void download_folder_of_a_live_run_is_kept();

private:
    QString path(const QString& relative) const { return scratch_.filePath(relative); }

    QTemporaryDir scratch_;
    std::optional<FakeDriveServer> drive_;
    QString temporary_area_;
    int tried_ = 0;
    int passed_ = 0;
};

void TestKilledRuns::initTestCase() {
    QVERIFY(scratch_.isValid());
    temporary_area_ = path("tmp");
    QVERIFY(use_as_temporary_area(temporary_area_));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt would otherwise make its runtime folder in the temporary area.
    const QString runtime = path("runtime");
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    write_tree(path("sources/Pack"), new_pack());
    write_zip(path("sources/Pack.zip"), new_pack(), ZipBuilder::Method::store);
    write_zip(path("served/Pack.zip"), new_pack(), ZipBuilder::Method::store);
    drive_.emplace(path("served"));
    drive_->export_environment();
}

void TestKilledRuns::cleanupTestCase() {
    qInfo("%d kill points tried, %d passed", tried_, passed_);
}

// A point past the largest file would let the job end unkilled; the download
// is one file as large as the archive, so its points reach further.
void TestKilledRuns::killed_then_run_again_data() {
    QTest::addColumn<QString>("job");
    QTest::addColumn<qint64>("kill_at");
    const qint64 archive_size = QFileInfo(path("served/Pack.zip")).size();
    for (const auto& [job, last_point] : {std::pair{QStringLiteral("zip"), largest_file},
                                          std::pair{QStringLiteral("folder"), largest_file},
                                          std::pair{QStringLiteral("drive"), archive_size}})
        for (int point = 0; point < points_per_job; ++point) {
            const qint64 kill_at = 1 + (last_point - 2) * point / (points_per_job - 1);
            QTest::addRow("%s at %lld", qPrintable(job), kill_at) << job << kill_at;
        }
}

void TestKilledRuns::killed_then_run_again() {
    QFETCH(QString, job);
    QFETCH(qint64, kill_at);
    ++tried_;
    const QString instances = path("instances-%1-%2").arg(job).arg(kill_at);
    const QString instance = instances + "/Pack";
    write_tree(instance, old_pack());
    const QString source = job == u"folder" ? path("sources/Pack")
                           : job == u"zip"  ? path("sources/Pack.zip")
                                            : drive_->direct_link("file-Pack.zip");

    const int killed_run =
        run_child({job, source, instances, "Pack.zip", QString::number(kill_at)});
    QVERIFY2(killed(killed_run), qPrintable(QStringLiteral("wait status %1").arg(killed_run)));
    const Tree old_files = old_pack();
    const Tree new_files = new_pack();
    for (const auto& [name, contents] : placed_files(instance)) {
        const auto old_file = old_files.find(name);
        const auto new_file = new_files.find(name);
        QVERIFY2((old_file != old_files.end() && old_file->second == contents) ||
                     (new_file != new_files.end() && new_file->second == contents),
                 qPrintable(name));
    }

    QVERIFY(succeeded(run_child({job, source, instances, "Pack.zip"})));
    Tree expected = new_files;
    expected["mods/gone.jar"] = "gone";
    QCOMPARE(read_tree(instance), expected);
    QCOMPARE(temporary_files_within(instances), QStringList());
    QCOMPARE(entries_of(temporary_area_), QStringList());
    ++passed_;
}

// Another installer running at the same time keeps its download folder; one
// that no live run holds goes, whatever job comes next.
void TestKilledRuns::download_folder_of_a_live_run_is_kept() {
    const QString live = temporary_area_ + "/modpack-installer-download-live";
    const QString dead = temporary_area_ + "/modpack-installer-download-dead";
    write_file(live + "/Pack.zip", "being downloaded");
    write_file(dead + "/Pack.zip", "left behind");
    const base::FolderInUse live_run(live);
    QVERIFY(live_run.is_held());

    QVERIFY(succeeded(run_child({"folder", path("sources/Pack"), path("instances-beside-live")})));

    QCOMPARE(read_file(live + "/Pack.zip"), QByteArray("being downloaded"));
    QVERIFY(!QFileInfo::exists(dead));
    QVERIFY(QDir(live).removeRecursively());
}

QTEST_GUILESS_MAIN(TestKilledRuns)
#include "test_killed_runs.moc"
