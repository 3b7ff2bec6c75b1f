// Cancel pressed in the progress window at a table of moments of each job:
// the real window, the real jobs, the launchers of a Windows-like profile and
// the local fake Drive service. Each moment is reached by waiting for what the
// run shows or asks for, never for a time. What is left on the disk is read
// back; the time from the click to the main window being usable again is
// printed, so that repeated runs give its median.

#include "app/interface.h"
#include "app/modrinth_packs.h"
#include "packs/mrpack.h"
#include "packs/pack_info.h"
#include "platform/base/stop_signal.h"
#include "platform/files/tree_copy.h"
#include "platform/zip/extract.h"
#include "tests/fixtures/fake_drive_server.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/file_tree.h"
#include "tests/fixtures/installer_window.h"
#include "tests/fixtures/launcher_machine.h"
#include "tests/fixtures/pack_shapes.h"
#include "tests/fixtures/temporary_area.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <functional>
#include <optional>

using namespace platform;

namespace {

enum class Step { extraction, copy, mrpack_of_folder, mrpack_of_zip, copy_of_mrpack };
enum class Launcher { curseforge, modrinth_app };

const QString downloading = QStringLiteral("Téléchargement de Google Drive...");
const QString extracting = QStringLiteral("Extraction du .zip vers le dossier des instances");
const QString copying = QStringLiteral("Copie du dossier vers le dossier des instances");
const QString preparing = QStringLiteral("Préparation du pack pour l'application Modrinth");
const QString cancelled = QStringLiteral("Installation annulée.");

// Large enough that no step that writes them ends within many clicks' time:
// zeros, so that the archive stays small and the folder's files sparse.
constexpr int big_file_count = 16;
constexpr qint64 big_file_size = qint64(64) << 20;

QString big_file_name(int number) {
    return QStringLiteral("config/big-%1.dat").arg(number);
}

// The pack that the runs would install: a CurseForge instance, which every
// launcher takes, with new contents for a file the player already has.
Tree small_files() {
    Tree files = pack_shapes::curseforge_instance();
    files["options.txt"] = "fov:90\n";
    return files;
}

const Tree installed_before = {{"options.txt", "fov:70\n"}, {"saves/world.dat", "keep"}};

// The moment of the click, seen from the interface thread.
struct Moment {
    // The step the window must be showing.
    QString step;
    // Then either the first line under it telling how far the step is, or,
    // when set, the requests the server must have had.
    std::function<bool(const QStringList& requests)> requests_seen = {};
};

bool any_contains(const QStringList& lines, const QString& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString& line) { return line.contains(part); });
}

// The time at which a widget is enabled again, measured from start(). The
// wait runs an event loop of its own, as the program's would, so that the
// widget is seen enabled as soon as the interface thread enables it.
class EnabledClock : public QObject {
public:
    explicit EnabledClock(QWidget* watched) : watched_(watched) {
        watched->installEventFilter(this);
    }
    void start() { clock_.start(); }
    std::optional<qint64> wait(std::chrono::milliseconds longest) {
        if (!elapsed_ms_) {
            QTimer::singleShot(longest, &loop_, &QEventLoop::quit);
            loop_.exec();
        }
        return elapsed_ms_;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == watched_ && event->type() == QEvent::EnabledChange && watched_->isEnabled() &&
            !elapsed_ms_) {
            elapsed_ms_ = clock_.elapsed();
            loop_.quit();
        }
        return false;
    }

private:
    QWidget* watched_;
    QElapsedTimer clock_;
    QEventLoop loop_;
    std::optional<qint64> elapsed_ms_;
};

} // namespace

Q_DECLARE_METATYPE(Launcher)
Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(Step)

class TestCancel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void cancel_leaves_nothing_half_done_data();
    void cancel_leaves_nothing_half_done();
    void step_stops_at_its_next_piece_data();
    void step_stops_at_its_next_piece();

private:
    QString path(const QString& relative) const { return scratch_.filePath(relative); }
    void write_big_folder(const QString& folder) const;
    void verify_old_or_new(const QString& instance) const;
    base::Result<void> run_step(Step step, const QString& target,
                                const base::ByteProgress& progress) const;

    QTemporaryDir scratch_;
    std::optional<FakeDriveServer> drive_;
};

void TestCancel::initTestCase() {
    QVERIFY(scratch_.isValid());
    // The download folders go here, where nothing else writes, so that what
    // is left is ours; on Linux the Modrinth packs too.
    QVERIFY(use_as_temporary_area(path("tmp")));
    qputenv("TMP", QDir::toNativeSeparators(path("tmp")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", path("data").toLocal8Bit());

    write_big_folder(path("sources/Big"));
    Tree big = small_files();
    const QByteArray zeros(big_file_size, '\0');
    for (int number = 0; number < big_file_count; ++number)
        big[big_file_name(number)] = zeros;
    write_zip(path("sources/Big.zip"), big);
    QVERIFY(QDir().mkpath(path("served")));
    QVERIFY(QFile::copy(path("sources/Big.zip"), path("served/Big.zip")));

    // Served at a slow pace: the first in one answer, the second in ranges
    // over several connections.
    Tree medium = small_files();
    medium["mods/medium.jar"] = random_bytes(4 << 20);
    write_zip(path("served/Medium.zip"), medium, ZipBuilder::Method::store);
    Tree large = small_files();
    large["mods/large.jar"] = random_bytes(24 << 20);
    write_zip(path("served/Large.zip"), large, ZipBuilder::Method::store);

    drive_.emplace(path("served"));
    drive_->export_environment();
}

// The stop signal belongs to the process: a row that raised it must not stop the next.
void TestCancel::cleanup() {
    base::run_stop_signal().clear();
}

void TestCancel::write_big_folder(const QString& folder) const {
    write_tree(folder, small_files());
    for (int number = 0; number < big_file_count; ++number) {
        QFile file(folder + u'/' + big_file_name(number));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(big_file_size));
    }
}

void TestCancel::cancel_leaves_nothing_half_done_data() {
    QTest::addColumn<Source>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("link");
    QTest::addColumn<Launcher>("launcher");
    QTest::addColumn<Moment>("moment");

    const auto ranges_asked = [](int count) {
        return [count](const QStringList& requests) {
            return requests.filter(QStringLiteral(" Range=bytes=")).size() >= count;
        };
    };

    QTest::newRow("Drive page that stalls")
        << Source::drive << "Pack" << drive_->direct_link("stall") << Launcher::curseforge
        << Moment{downloading, [](const QStringList& requests) {
                      return any_contains(
                          requests, QStringLiteral("REQUEST GET /uc?export=download&id=stall"));
                  }};
    QTest::newRow("Drive download on one connection")
        << Source::drive << "Medium" << drive_->direct_link("flaky-Medium.zip&pause=0.05")
        << Launcher::curseforge << Moment{downloading};
    QTest::newRow("Drive download in pieces on several connections")
        << Source::drive << "Large"
        << drive_->direct_link("flaky-Large.zip&ranges=announce&pause=0.05") << Launcher::curseforge
        << Moment{downloading, ranges_asked(2)};
    QTest::newRow("Drive download, for today's Modrinth App")
        << Source::drive << "Medium" << drive_->direct_link("flaky-Medium.zip&pause=0.05")
        << Launcher::modrinth_app << Moment{downloading};
    QTest::newRow("extraction of the downloaded archive")
        << Source::drive << "Big" << drive_->direct_link("file-Big.zip") << Launcher::curseforge
        << Moment{extracting};
    QTest::newRow("extraction of a .zip") << Source::zip << "Big" << path("sources/Big.zip")
                                          << Launcher::curseforge << Moment{extracting};
    QTest::newRow("copy of a folder") << Source::folder << "Big" << path("sources/Big")
                                      << Launcher::curseforge << Moment{copying};
    QTest::newRow(".mrpack made of a folder, for today's Modrinth App")
        << Source::folder << "Big" << path("sources/Big") << Launcher::modrinth_app
        << Moment{preparing};
}

// Nothing more is written once the click is seen: every file of the instance
// is the old one or the new one, no temporary file, download folder or
// Modrinth pack stays, the launcher is not opened, and the main window is
// given back with the selection as it was.
void TestCancel::cancel_leaves_nothing_half_done() {
    QFETCH(Source, source);
    QFETCH(QString, name);
    QFETCH(QString, link);
    QFETCH(Launcher, launcher);
    QFETCH(Moment, moment);

    const LauncherMachine machine;
    QString instances;
    QString entry;
    if (launcher == Launcher::curseforge) {
        instances = machine.folder("USERPROFILE/curseforge/minecraft/Instances");
        machine.shortcut("APPDATA", "", "CurseForge.lnk");
        write_tree(instances + u'/' + name, installed_before);
        entry = QStringLiteral("- CurseForge");
    } else {
        write_tree(machine.folder("APPDATA/ModrinthApp"), {{"app.db", "SQLite format 3"}});
        machine.shortcut("APPDATA", "", "Modrinth App.lnk");
        machine.register_pack_program();
        entry = QStringLiteral("- Modrinth");
    }

    InstallerWindow window;
    Interface& ui = window.ui;
    choose_source(ui, source, link, name + ".zip");
    ui.option_changed(entry);
    QVERIFY(ui.progress_window);

    const auto reached = [&] {
        if (ui.progress_label->text() != moment.step)
            return false;
        if (moment.requests_seen)
            return moment.requests_seen(drive_->requests());
        return ui.progress_detail->isVisible();
    };
    QVERIFY2(QTest::qWaitFor(reached, 60'000), qPrintable(ui.progress_label->text()));
    EnabledClock clock(ui.content);
    clock.start();
    QTest::mouseClick(ui.cancel_button, Qt::LeftButton);
    QVERIFY(!ui.cancel_button->isEnabled());
    const std::optional<qint64> elapsed_ms = clock.wait(std::chrono::seconds(10));
    QVERIFY(elapsed_ms);
    qInfo("%s: %lld ms from the click to the main window usable again", QTest::currentDataTag(),
          static_cast<long long>(*elapsed_ms));
    ui.wait_for_transfer();

    QVERIFY(window.root);
    QCOMPARE(ui.progress_label->text(), cancelled);
    QVERIFY(ui.progress_window->isVisible());
    QVERIFY(ui.cancel_button->isHidden());
    QVERIFY(ui.content->isEnabled());
    QCOMPARE(ui.file_path, link);
    QCOMPARE(machine.opened(), QStringList());
    if (!instances.isEmpty()) {
        QCOMPARE(entries_of(instances), QStringList{name});
        verify_old_or_new(instances + u'/' + name);
    }
    QCOMPARE(QDir(path("tmp"))
                 .entryList({"modpack-installer-download-*"}, QDir::AllEntries | QDir::Hidden),
             QStringList());
    const base::Result<QString> packs = modrinth_packs::folder();
    QVERIFY(packs);
    QVERIFY(!QFileInfo::exists(*packs + u'/' + name + ".mrpack"));
    QCOMPARE(temporary_files_within(*packs), QStringList());
}

void TestCancel::step_stops_at_its_next_piece_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("before_it_starts");

    const std::pair<const char*, Step> steps[] = {
        {"extraction", Step::extraction},
        {"copy", Step::copy},
        {".mrpack made of a folder", Step::mrpack_of_folder},
        {".mrpack made of a .zip", Step::mrpack_of_zip},
        {"copy of an .mrpack", Step::copy_of_mrpack},
    };
    for (const auto& [name, step] : steps) {
        QTest::addRow("%s, at its first report", name) << step << false;
        QTest::addRow("%s, before it starts", name) << step << true;
    }
}

// Each long step below the jobs, with Cancel pressed at the first report of
// its bytes, stops with a cancelled failure and leaves nothing half-written;
// pressed before it starts, it writes nothing at all.
void TestCancel::step_stops_at_its_next_piece() {
    QFETCH(Step, step);
    QFETCH(bool, before_it_starts);

    const QString target = path("steps/") + QTest::currentDataTag() + "/Big";
    const bool makes_a_pack = step != Step::extraction && step != Step::copy;
    if (makes_a_pack)
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    else
        write_tree(target, installed_before);
    if (before_it_starts)
        base::run_stop_signal().request();
    const base::Result<void> done =
        run_step(step, makes_a_pack ? target + ".mrpack" : target,
                 [](qint64, qint64) { base::run_stop_signal().request(); });

    QVERIFY(!done);
    QCOMPARE(done.error().kind, base::FailureKind::cancelled);
    QCOMPARE(temporary_files_within(path("steps/") + QTest::currentDataTag()), QStringList());
    if (makes_a_pack)
        QVERIFY(!QFileInfo::exists(target + ".mrpack"));
    else if (before_it_starts)
        QCOMPARE(read_tree(target), installed_before);
    else
        verify_old_or_new(target);
}

base::Result<void> TestCancel::run_step(Step step, const QString& target,
                                        const base::ByteProgress& progress) const {
    switch (step) {
    case Step::extraction:
        return zip::extract_all(path("sources/Big.zip"), target, progress);
    case Step::copy:
        return files::copy_tree(path("sources/Big"), target, progress);
    case Step::mrpack_of_folder:
    case Step::mrpack_of_zip: {
        const QString source =
            path(step == Step::mrpack_of_zip ? "sources/Big.zip" : "sources/Big");
        base::Result<packs::PackInfo> pack = packs::read_pack(source);
        if (!pack)
            return std::move(pack).error();
        return packs::write_mrpack(source, *pack, QStringLiteral("Big"), target, progress);
    }
    case Step::copy_of_mrpack:
        // Copied byte for byte whatever it holds: a large file of a few pieces.
        return modrinth_packs::copy_pack(path("served/Large.zip"), target, progress);
    }
    return {};
}

// The zeros of a big file are checked by its size alone: a file cut short is
// what a half-written one would be.
void TestCancel::verify_old_or_new(const QString& instance) const {
    QCOMPARE(temporary_files_within(instance), QStringList());
    const Tree now = small_files();
    QDirIterator files(instance, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString relative = QDir(instance).relativeFilePath(file);
        if (relative.startsWith(QStringLiteral("config/big-"))) {
            QCOMPARE(QFileInfo(file).size(), big_file_size);
            continue;
        }
        const QByteArray contents = read_file(file);
        const auto before = installed_before.find(relative);
        const auto after = now.find(relative);
        QVERIFY2((before != installed_before.end() && contents == before->second) ||
                     (after != now.end() && contents == after->second),
                 qPrintable(relative));
    }
}

QTEST_MAIN(TestCancel)
#include "test_cancel.moc"
