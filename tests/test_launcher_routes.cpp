// What each launcher receives for each shape of pack: the real window's
// choice of launcher in a Windows-like profile, the real jobs, and what was
// opened at the end. Instances are read back from the disk; Modrinth packs
// with Python's own zip and JSON readers.

#include "app/interface.h"
#include "app/modrinth_packs.h"
#include "platform/base/win_path.h"
#include "tests/fixtures/console_capture.h"
#include "tests/fixtures/fake_drive_server.h"
#include "tests/fixtures/file_tree.h"
#include "tests/fixtures/french_text.h"
#include "tests/fixtures/installer_window.h"
#include "tests/fixtures/launcher_machine.h"
#include "tests/fixtures/pack_shapes.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace platform;

namespace {

// Which launchers the profile has; the Modrinth App's pack type may be
// registered to a program.
enum Launchers { curseforge = 1, modrinth_app = 2, old_modrinth = 4, pack_program = 8 };

// The texts handed to Interface::option_changed, which stand for the user's choice of launcher in
// the list.
const QString curseforge_entry = QStringLiteral("- CurseForge");
const QString modrinth_entry = QStringLiteral("- Modrinth");

// The loader as check_mrpack.py takes it after --loader, name and version joined by '='. Each row
// that ends in a Modrinth pack expects this one.
const QString forge = QStringLiteral("forge=47.2.0");

// What a row must end in. installs_each_shape looks at failure first, then at pack_name: a failure
// means a refusal, an empty pack_name means files placed in an instance folder, and anything else
// means a pack handed to the app. Rows fill the fields by position, so their order matters.
struct Expected {
    // An instance folder's files, or, for a Modrinth pack, the overrides.
    Tree files;
    // For a Modrinth pack: its index's name, and where it was opened from.
    QString pack_name = {};
    QString loader = {};
    // Where the game files stand in the source, for a .zip: "Pack/.minecraft/".
    QString game_root = {};
    // A refusal's words, when the run must fail.
    QString failure = {};
};

} // namespace

// Lets Expected be the type of a test data column, to be fetched again with QFETCH.
Q_DECLARE_METATYPE(Expected)

class TestLauncherRoutes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void installs_each_shape_data();
    void installs_each_shape();
    void launcher_not_found_is_said_with_where_it_was_looked_for();

private:
    QString path(const QString& relative) const { return scratch_.filePath(relative); }
    QString make_source(const QString& name, const Tree& tree, Source source);

    // Holds all sources, served archives and expected trees. It is created with the test object,
    // before initTestCase moves TMPDIR, so it does not lie inside the tmp folder it contains.
    QTemporaryDir scratch_;
    // Optional because the folder to serve is known only once scratch_ has been found valid.
    std::optional<FakeDriveServer> drive_;
};

void TestLauncherRoutes::initTestCase() {
    QVERIFY(scratch_.isValid());
    // Keeps Qt's standard locations in its test folders, away from the settings and data of the
    // user running the tests.
    QStandardPaths::setTestModeEnabled(true);
    // Qt takes its temporary folder from TMPDIR on Unix and does not create it, hence the mkpath
    // that follows.
    qputenv("TMPDIR", path("tmp").toLocal8Bit());
    QVERIFY(QDir().mkpath(path("tmp")));
    drive_.emplace(path("served"));
    drive_->export_environment();
}

// Lays the tree out in the form asked for and returns what the user would give: a path for a
// folder or a .zip, a link for Drive. The Drive archive goes to the served folder, and its link
// names it with "file-" in front: served/X.zip is reached as "file-X.zip".
QString TestLauncherRoutes::make_source(const QString& name, const Tree& tree, Source source) {
    switch (source) {
    case Source::folder:
        write_tree(path("sources/") + name, tree);
        return path("sources/") + name;
    case Source::zip:
        write_zip(path("sources/") + name + ".zip", tree);
        return path("sources/") + name + ".zip";
    case Source::drive:
        write_zip(path("served/") + name + ".zip", tree);
        return drive_->direct_link("file-" + name + ".zip");
    }
    // The cases above return for each form a row uses; this covers a value outside them.
    return {};
}

// The words of a row's name before its first comma also name its source and its instance. Two rows
// may share them, as the two "CurseForge instance folder" rows do, as long as both lay out the
// same tree, since scratch_ outlives a row.
void TestLauncherRoutes::installs_each_shape_data() {
    using namespace pack_shapes;
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<Source>("source");
    QTest::addColumn<int>("launchers");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<Expected>("expected");

    const Tree game = game_files();
    // Adds one file to a copy of the tree, with the contents it has in `from`; at() throws if
    // `from` has no such file, so a misspelt name cannot pass unnoticed.
    const auto plus = [](Tree tree, const QString& name, const Tree& from) {
        tree[name] = from.at(name);
        return tree;
    };
    const Tree mrpack_overrides = [&] {
        Tree files = game;
        files["options.txt"] = "fov:90\n";
        return files;
    }();

    // Into a CurseForge instance: the game folder, its own file kept, other
    // launchers' bookkeeping left out.
    QTest::newRow("CurseForge instance folder, for CurseForge")
        << curseforge_instance() << Source::folder << int(curseforge) << curseforge_entry
        << Expected{plus(game, "minecraftinstance.json", curseforge_instance())};
    // Expecting the bare game files checks two things at once: the "Pack" wrapper is gone from the
    // paths, and so is profile.json.
    QTest::newRow("wrapped old Modrinth profile .zip, for CurseForge")
        << wrapped(modrinth_profile(), "Pack") << Source::zip << int(curseforge) << curseforge_entry
        << Expected{game};
    QTest::newRow("MultiMC instance from Drive, minecraft/, for CurseForge")
        << wrapped(multimc_instance("minecraft"), "Pack") << Source::drive << int(curseforge)
        << curseforge_entry << Expected{game};
    QTest::newRow("Modrinth pack .zip, for CurseForge: its overrides")
        << mrpack() << Source::zip << int(curseforge) << curseforge_entry
        << Expected{mrpack_overrides};
    // Into the old Modrinth App's profiles: its own profile.json stays.
    QTest::newRow("old Modrinth profile folder, for the old app")
        << modrinth_profile() << Source::folder << int(old_modrinth) << modrinth_entry
        << Expected{plus(game, "profile.json", modrinth_profile())};
    QTest::newRow("MultiMC .minecraft .zip, for the old app")
        << multimc_instance() << Source::zip << int(old_modrinth) << modrinth_entry
        << Expected{game};
    // Today's app gets a Modrinth pack, whichever way it can be reached.
    QTest::newRow("CurseForge instance folder, for today's app through its program")
        << curseforge_instance() << Source::folder << int(modrinth_app | pack_program)
        << modrinth_entry
        << Expected{plus(game, "minecraftinstance.json", curseforge_instance()), "Pack CF", forge};
    // The old app's profiles folder exists here too, yet a pack is expected: today's app comes
    // first when both are there. With no program registered for packs, the pack can only be opened
    // through the shortcut.
    QTest::newRow("wrapped MultiMC .zip, for today's app through its shortcut")
        << wrapped(multimc_instance(), "Pack") << Source::zip << int(modrinth_app | old_modrinth)
        << modrinth_entry << Expected{game, "Pack MMC", forge, "Pack/.minecraft/"};
    // No game_root is given, as the checker compares compressed data only for a .zip taken from
    // the disk.
    QTest::newRow("old Modrinth profile from Drive, for today's app")
        << modrinth_profile() << Source::drive << int(modrinth_app | pack_program) << modrinth_entry
        << Expected{game, "Pack MR", forge};
    // Refused before anything is written.
    QTest::newRow("CurseForge export, for CurseForge")
        << curseforge_export() << Source::zip << int(curseforge) << curseforge_entry
        << Expected{{}, {}, {}, {}, "est un export CurseForge"};
    QTest::newRow("CurseForge export, for today's app")
        << curseforge_export() << Source::folder << int(modrinth_app) << modrinth_entry
        << Expected{{}, {}, {}, {}, "est un export CurseForge"};
    QTest::newRow("bare folder without a version, for today's app")
        << bare_folder() << Source::folder << int(modrinth_app | pack_program) << modrinth_entry
        << Expected{{}, {}, {}, {}, "n'indique pas sa version de Minecraft"};
    QTest::newRow("Modrinth pack to download from, for CurseForge")
        << mrpack(true) << Source::zip << int(curseforge) << curseforge_entry
        << Expected{{}, {}, {}, {}, "sont à télécharger depuis Modrinth"};
}

// Builds the profile, runs the installation through the window, then follows one of three ends: a
// refusal, an instance folder, or a pack handed to the app.
void TestLauncherRoutes::installs_each_shape() {
    QFETCH(Tree, tree);
    QFETCH(Source, source);
    QFETCH(int, launchers);
    QFETCH(QString, entry);
    QFETCH(Expected, expected);

    const LauncherMachine machine;
    QString instances;
    // No row has both CurseForge and the old app, so instances names one folder at most. It stays
    // empty when today's app is the only one.
    if (launchers & curseforge) {
        instances = machine.folder("USERPROFILE/curseforge/minecraft/Instances");
        machine.shortcut("APPDATA", "", "CurseForge.lnk");
    }
    if (launchers & old_modrinth) {
        instances = machine.folder("APPDATA/com.modrinth.theseus/profiles");
        machine.shortcut("APPDATA", "Modrinth App", "Modrinth App.lnk");
    }
    if (launchers & modrinth_app) {
        // The one file in the app's folder. The check after the run expects to find it alone,
        // which shows that nothing was installed there directly.
        write_tree(machine.folder("APPDATA/ModrinthApp"), {{"app.db", "SQLite format 3"}});
        machine.shortcut("APPDATA", "", "Modrinth App.lnk");
    }
    if (launchers & pack_program)
        machine.register_pack_program();
    // For example "wrapped MultiMC .zip, for today's app through its shortcut" gives
    // "wrappedMultiMC.zip".
    const QString name =
        QString::fromLatin1(QTest::currentDataTag()).section(',', 0, 0).remove(' ');
    const QString source_path = make_source(name, tree, source);

    InstallerWindow window;
    // A QPointer turns null when the window is deleted, so it can tell a closed window from one
    // still showing a message.
    const QPointer<QWidget>& root = window.root;
    Interface& ui = window.ui;
    choose_source(ui, source, source_path, name + ".zip");
    const QStringList lines = console_lines_of([&] {
        ui.option_changed(entry);
        // The run is over when the window is gone, its content is enabled again, or the label has
        // a second line. The null test stands first so that no widget is touched after the window
        // has gone. A timeout returns from the lambda only, but still marks the test as failed.
        QTRY_VERIFY_WITH_TIMEOUT(root.isNull() || ui.content->isEnabled() ||
                                     ui.progress_label->text().contains(u'\n'),
                                 30'000);
    });

    if (!expected.failure.isEmpty()) {
        QVERIFY(root);
        QVERIFY2(ui.progress_label->text().contains(typeset(expected.failure)),
                 qPrintable(ui.progress_label->text()));
        // A row with today's app alone has no instance folder to look into.
        if (!instances.isEmpty())
            QCOMPARE(entries_of(instances), QStringList());
        QCOMPARE(machine.opened(), QStringList());
        return;
    }
    // Trees are compared whole, so a file too many fails the row just as a lost one does.
    if (expected.pack_name.isEmpty()) {
        const QString instance = instances + '/' + (source == Source::folder ? name : name);
        QCOMPARE(read_tree(instance), expected.files);
        return;
    }
    // A Modrinth pack: nothing in the app's own folders, the pack handed over.
    QCOMPARE(entries_of(machine.folder("APPDATA/ModrinthApp")), QStringList{"app.db"});
    const QString pack = base::join(*modrinth_packs::folder(), name + ".mrpack");
    // Polled, because the opening may be recorded a little after the window has finished.
    QTRY_VERIFY(!machine.opened().isEmpty());
    const QString opened = machine.opened().join(u' ');
    // A registered program receives the path and nothing else. Through a shortcut the path comes
    // last, with or without quotes, and what stands before it is left open.
    if (launchers & pack_program)
        QCOMPARE(opened, base::to_native(pack));
    else
        QVERIFY2(opened.endsWith(base::to_native(pack)) ||
                     opened.endsWith(u'"' + base::to_native(pack) + u'"'),
                 qPrintable(opened));
#ifdef Q_OS_WIN
    // Wine cannot read a Linux program's answer; the pack's format is read
    // back under Wine by test_packs, with libzip.
    QVERIFY(QFileInfo::exists(base::to_native(pack)));
    return;
#endif
    // The checker is a separate program, so the expected overrides have to be on the disk for it
    // to compare.
    write_tree(path("expected/") + name, expected.files);
    QProcess checker;
    checker.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{FIXTURES_DIR "/check_mrpack.py",
                          base::to_native(pack),
                          path("expected/") + name,
                          "--minecraft",
                          "1.20.1",
                          "--loader",
                          expected.loader,
                          "--name",
                          expected.pack_name};
    // From a folder, jars are stored as they are; from a .zip, every entry's
    // compressed data is copied as the archive holds it.
    if (source == Source::folder)
        arguments << "--stored-jars";
    else if (source == Source::zip)
        arguments << "--same-as" << source_path << "--prefix" << expected.game_root;
    checker.start(PYTHON_EXECUTABLE, arguments);
    QVERIFY(checker.waitForFinished(30'000));
    // The checker's two output channels are merged, so its own explanation becomes the failure
    // message.
    QVERIFY2(checker.exitCode() == 0, checker.readAllStandardOutput().constData());
    Q_UNUSED(lines);
}

// The source path is never created: the search for the launcher must end the run before the source
// matters.
void TestLauncherRoutes::launcher_not_found_is_said_with_where_it_was_looked_for() {
    const LauncherMachine machine;
    QPointer<QWidget> root = new QWidget;
    Interface ui(root);
    ui.file_type = "folder";
    ui.file_path = path("sources/anything");

    for (const QString& entry : {curseforge_entry, modrinth_entry}) {
        const QStringList lines = console_lines_of([&] { ui.option_changed(entry); });
        // The window is never shown, so isVisible() would be false; isVisibleTo asks whether the
        // label would appear if its window did.
        QVERIFY(ui.launcher_problem->isVisibleTo(root));
        const QString text = ui.launcher_problem->text();
        QVERIFY2(text.startsWith("❌ "), qPrintable(text));
        QVERIFY(text.contains(QDir::toNativeSeparators(machine.variable("LOCALAPPDATA"))));
        // No progress window means that no job was started.
        QCOMPARE(ui.progress_window, nullptr);
        QVERIFY(!lines.isEmpty());
    }
    delete root.data();
}

// The tests create widgets, so they need the main function that sets up a QApplication.
QTEST_MAIN(TestLauncherRoutes)
#include "test_launcher_routes.moc"
