// File-system faults injected for real while the three jobs run on the
// installer's worker: a file that cannot grow (as on a full disk), a folder
// that refuses writes, a source that cannot be read. Whatever the fault, each
// file of the destination keeps its old contents or holds the new ones in
// full, no temporary file stays behind, and the player reads the reason in the
// progress window and gets the main window back.

#include "app/interface.h"
#include "tests/fixtures/fake_drive_server.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/file_system_faults.h"
#include "tests/fixtures/file_tree.h"
#include "tests/fixtures/french_text.h"
#include "tests/fixtures/job_run.h"
#include "tests/fixtures/temporary_area.h"
#include "tests/fixtures/zip_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Small enough that the jar below cannot be written in full, large enough for
// everything else.
constexpr rlim_t room_left = 64 * 1024;

// The jar compresses to almost nothing, so the archive holding it fits in the
// room left while the jar itself does not.
const Tree pack = {
    {"config/b.toml", "enabled = true\n"},
    {"mods/a.jar", QByteArray(200'000, 'j')},
    {"options.txt", "fov:70\n"},
};

// The player's instance before the run: files of the same names as the pack's,
// each of another length, and a world that the pack does not hold.
const Tree before = {
    {"config/b.toml", "enabled = false # set by the player\n"},
    {"mods/a.jar", "an older jar"},
    {"options.txt", "fov:90\nrenderDistance:16\n"},
    {"saves/world/level.dat", "the player's world"},
};

const QString failure_prefix = QStringLiteral("❌ Échec de l'installation : ");

enum class Fault { destination_full, read_only_folder, unreadable_file };

QStringList names_of(const Tree& tree) {
    QStringList names;
    for (const auto& [relative, contents] : tree)
        names << relative;
    return names;
}

QStringList folders_within(const QString& folder) {
    QStringList folders{folder};
    QDirIterator found(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (found.hasNext())
        folders << found.next();
    return folders;
}

// The files of `after` that are neither what they were before nor, in full,
// what the pack brings: a mix, a truncation, or a file nobody put there.
QStringList files_neither_old_nor_new(const Tree& after) {
    QStringList wrong;
    for (const auto& [relative, contents] : after) {
        const auto old = before.find(relative);
        const auto brought = pack.find(relative);
        const bool is_old = old != before.end() && contents == old->second;
        const bool is_new = brought != pack.end() && contents == brought->second;
        if (!is_old && !is_new)
            wrong << QStringLiteral("%1 (%2 bytes)").arg(relative).arg(contents.size());
    }
    return wrong;
}

QStringList files_replaced(const Tree& after) {
    QStringList replaced;
    for (const auto& [relative, contents] : after)
        if (pack.contains(relative) && contents == pack.at(relative) &&
            contents != before.at(relative))
            replaced << relative;
    return replaced;
}

// One fault, in force from construction until the guard goes. Faults on
// permission bits bind the thread that builds the guard and the worker it
// starts, root included.
class InjectedFault {
public:
    InjectedFault(Fault fault, const QString& path) {
        switch (fault) {
        case Fault::destination_full:
            size_limit_.emplace(room_left);
            if (!size_limit_->is_set())
                unavailable_ = QStringLiteral("the file size limit cannot be lowered");
            return;
        case Fault::read_only_folder:
            change_modes(folders_within(path), 0555);
            return;
        case Fault::unreadable_file:
            change_modes({path}, 0);
            return;
        }
    }

    // Why the fault could not be injected, or nothing.
    QString unavailable() const { return unavailable_; }

private:
    void change_modes(const QStringList& paths, mode_t mode) {
        bits_binding_.emplace();
        if (!bits_binding_->holds()) {
            unavailable_ = QStringLiteral("permission bits do not bind this user");
            return;
        }
        for (const QString& path : paths) {
            modes_.push_back(std::make_unique<ModeChange>(path, mode));
            if (!modes_.back()->is_set())
                unavailable_ = QStringLiteral("cannot change the permission bits of ") + path;
        }
    }

    std::optional<FileSizeLimit> size_limit_;
    std::optional<PermissionBitsBinding> bits_binding_;
    std::vector<std::unique_ptr<ModeChange>> modes_;
    QString unavailable_;
};

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fault_leaves_every_file_old_or_new_data();
    void fault_leaves_every_file_old_or_new();

private:
    QString path(const QString& relative) const { return scratch_.filePath(relative); }

    QTemporaryDir scratch_;
    std::optional<FakeDriveServer> drive_;
    QString temporary_area_;
};

void TestFaults::initTestCase() {
    QVERIFY(scratch_.isValid());
    // The download's private folder is made in the system's temporary area:
    // pointed here, so that what the job leaves there is seen.
    temporary_area_ = path("tmp");
    QVERIFY(use_as_temporary_area(temporary_area_));

    write_tree(path("sources/Pack"), pack);
    write_zip(path("sources/Pack.zip"), pack, ZipBuilder::Method::deflate);
    write_zip(path("served/Pack.zip"), pack, ZipBuilder::Method::deflate);
    write_zip(path("served/Big.zip"), {{"mods/a.jar", random_bytes(200'000)}},
              ZipBuilder::Method::store);
    drive_.emplace(path("served"));
    drive_->export_environment();
}

void TestFaults::fault_leaves_every_file_old_or_new_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("fault_path");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("replaced");

    const QString instance = QStringLiteral("instances/Pack");
    // A file that cannot grow fails as a full disk does.
    const auto disk_full = [](const QString& name) {
        return typeset("Plus de place sur le disque pour écrire « " + name +
                       " ». Libérez de la place, puis réessayez.");
    };
    const auto write_denied = [](const QString& name) {
        return typeset("Impossible d'écrire « " + name +
                       " » : accès refusé. Vérifiez que le dossier n'est pas en lecture seule, "
                       "puis réessayez.");
    };
    const auto read_denied = [](const QString& start) {
        return typeset(start +
                       " : accès refusé. Vérifiez les droits sur ce fichier, puis réessayez.");
    };

    // Entries are extracted in the archive's order and extraction stops at the
    // first failure; the copy goes on past a file that fails.
    QTest::newRow("zip, full") << Kind::zip << path("sources/Pack.zip") << QString()
                               << Fault::destination_full << QString() << disk_full("mods/a.jar")
                               << QStringList{"config/b.toml"};
    QTest::newRow("folder, full") << Kind::folder << path("sources/Pack") << QString()
                                  << Fault::destination_full << QString() << disk_full("a.jar")
                                  << QStringList{"config/b.toml", "options.txt"};
    QTest::newRow("Drive, full during the download")
        << Kind::google_drive << drive_->direct_link("file-Big.zip") << "Pack.zip"
        << Fault::destination_full << QString() << disk_full("Pack.zip") << QStringList();
    QTest::newRow("Drive, full during the extraction")
        << Kind::google_drive << drive_->direct_link("file-Pack.zip") << "Pack.zip"
        << Fault::destination_full << QString() << disk_full("mods/a.jar")
        << QStringList{"config/b.toml"};

    QTest::newRow("zip, read-only instance")
        << Kind::zip << path("sources/Pack.zip") << QString() << Fault::read_only_folder
        << path(instance) << write_denied("config/b.toml") << QStringList();
    QTest::newRow("folder, read-only instance")
        << Kind::folder << path("sources/Pack") << QString() << Fault::read_only_folder
        << path(instance)
        << typeset("3 fichiers n'ont pas pu être copiés, dont « b.toml » (accès refusé).")
        << QStringList();
    QTest::newRow("Drive, read-only instance")
        << Kind::google_drive << drive_->direct_link("file-Pack.zip") << "Pack.zip"
        << Fault::read_only_folder << path(instance) << write_denied("config/b.toml")
        << QStringList();
    QTest::newRow("Drive, read-only temporary area")
        << Kind::google_drive << drive_->direct_link("file-Pack.zip") << "Pack.zip"
        << Fault::read_only_folder << temporary_area_
        << typeset("Impossible de créer un dossier temporaire dans « " + temporary_area_ +
                   " ». Vérifiez qu'il reste de la place et que ce dossier accepte l'écriture, "
                   "puis réessayez.")
        << QStringList();

    QTest::newRow("folder, unreadable file")
        << Kind::folder << path("sources/Pack") << QString() << Fault::unreadable_file
        << path("sources/Pack/options.txt") << read_denied("Impossible de lire « options.txt »")
        << QStringList{"config/b.toml", "mods/a.jar"};
    QTest::newRow("zip, unreadable archive")
        << Kind::zip << path("sources/Pack.zip") << QString() << Fault::unreadable_file
        << path("sources/Pack.zip") << read_denied("Impossible d'ouvrir l'archive « Pack.zip »")
        << QStringList();
}

void TestFaults::fault_leaves_every_file_old_or_new() {
    QFETCH(Kind, kind);
    QFETCH(QString, source);
    QFETCH(QString, filename);
    QFETCH(Fault, fault);
    QFETCH(QString, fault_path);
    QFETCH(QString, reason);
    QFETCH(QStringList, replaced);

    const QString instances = path("instances");
    const QString instance = instances + "/Pack";
    QDir(instances).removeRecursively();
    write_tree(instance, before);
    QDir(temporary_area_).removeRecursively();
    QVERIFY(QDir().mkpath(temporary_area_));

    QString message;

    {
        const InjectedFault injected(fault, fault_path);
        if (!injected.unavailable().isEmpty())
            QSKIP(qPrintable(injected.unavailable()));
        JobRun run(kind, source, filename);
        run.start(instances);
        QTRY_VERIFY_WITH_TIMEOUT(run.shown_message().startsWith(failure_prefix), 30'000);
        // The fault is lifted only once the worker is done with the files.
        run.wait_for_worker();

        QCOMPARE(run.shown_message(), failure_prefix + reason);
        QTRY_VERIFY(run.main_window_given_back());
        QVERIFY(!run.finished());
        message = run.shown_message();
    }

    const Tree after = read_tree(instance);
    QCOMPARE(files_neither_old_nor_new(after), QStringList());
    QCOMPARE(files_replaced(after), replaced);
    QCOMPARE(names_of(after), names_of(before));
    QCOMPARE(entries_of(instances), QStringList{"Pack"});
    QCOMPARE(temporary_files_within(scratch_.path()), QStringList());
    QCOMPARE(entries_of(temporary_area_), QStringList());

    // Paths are shown as the file system knows them, and none of these has a
    // backslash.
    QVERIFY2(!message.contains(u'\\'), qPrintable(message));
}

QTEST_MAIN(TestFaults)
#include "test_faults.moc"
