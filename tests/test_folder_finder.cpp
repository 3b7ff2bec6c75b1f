/*
 * Checks how launcher folders and Start menu shortcuts are found from environment variables, and
 * which launcher shortcut gets opened. A test sets the variables, puts files or folders where the
 * finder should or should not look, runs the finder while its console lines are captured, then
 * compares both the result and those lines, which show what was tried and in what order. The
 * environment, the temporary folder and the working folder are state that tests share, so init()
 * clears the launcher variables, restores PATH and makes a new temporary folder before each test
 * and each data row. Openings are recorded by fixtures and waited for, since the record may come
 * after the finder has returned.
 */
#include "launchers/folder_finder.h"
#include "launchers/windows_env.h"
#include "platform/base/win_path.h"
#include "tests/fixtures/console_capture.h"
#include "tests/fixtures/launcher_machine.h"
#include "tests/fixtures/recording_shortcuts.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace platform;

namespace {

// Order matters: the first five are the finder's bases, and the numbers in the data rows are
// positions in this list (0 is USERPROFILE, 4 is ProgramFiles(x86)). PROGRAMDATA stays last
// because set_all_bases() takes the first five, and it serves only as the all-users Start menu
// root.
const QStringList launcher_variables = {"USERPROFILE",  "APPDATA",           "LOCALAPPDATA",
                                        "ProgramFiles", "ProgramFiles(x86)", "PROGRAMDATA"};

// Where names are case-sensitive, APPDATA and AppData can exist side by side, and expansion
// accepts another case when the exact one is missing. Removing a single spelling could therefore
// leave a value that the finder still picks up.
void unset_any_case(const QString& name) {
    // The names are copied before the loop, so removing variables does not disturb the iteration.
    const QStringList keys = QProcessEnvironment::systemEnvironment().keys();
    for (const QString& key : keys) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            qunsetenv(key.toLocal8Bit().constData());
    }
}

// An empty value gives an empty variable on Linux but removes the variable on Windows.
void set_variable(const QString& name, const QString& value) {
    qputenv(name.toLocal8Bit().constData(), value.toLocal8Bit());
}

// QVERIFY returns from this helper, not from the test that called it: a failure is recorded, and
// by default the test carries on.
void make_folder(const QString& path) {
    QVERIFY(QDir().mkpath(base::to_native(path)));
}

// Opening a file for writing does not create its folders, so the parent comes first. The file is
// left empty and is closed when the helper returns; its presence is all that the callers need.
void make_file(const QString& path) {
    const QString native = base::to_native(path);
    QVERIFY(QDir().mkpath(QFileInfo(native).path()));
    QFile file(native);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Restores the working folder when a test that moved into a fixture ends.
class CurrentFolderGuard {
public:
    // The member initializer of saved runs before this body, so the old folder is noted before the
    // move.
    explicit CurrentFolderGuard(const QString& folder) { QDir::setCurrent(folder); }
    ~CurrentFolderGuard() { QDir::setCurrent(saved); }
    // A copy would go back to the saved folder at the end of its own life, while the test may
    // still depend on the fixture's folder.
    CurrentFolderGuard(const CurrentFolderGuard&) = delete;
    CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

private:
    QString saved = QDir::currentPath();
};

} // namespace

// Qt Test uses one object for the whole run, so members outlive a test. A data function runs
// before init() is called for its rows: variables it sets last through them unless init() clears
// them.
class TestFolderFinder : public QObject {
    Q_OBJECT

private slots:
    void init();

    void expand_data();
    void expand();
    void lookup_tells_unset_from_empty();

    void find_folder_tries_bases_in_order_data();
    void find_folder_tries_bases_in_order();
    void find_folder_accepts_a_plain_file();
    void find_folder_keeps_unset_program_files_x86_as_relative_text();

    void find_modrinth_app_wants_its_database_data();
    void find_modrinth_app_wants_its_database();
    void open_modrinth_pack_data();
    void open_modrinth_pack();

    void open_exe_prefers_all_users_shortcut();
    void open_exe_falls_back_to_user_shortcut();
    void open_exe_reports_missing_shortcut();
    void open_exe_skips_unusable_start_menu_root_data();
    void open_exe_skips_unusable_start_menu_root();
    void open_exe_reports_a_shell_that_cannot_start();

private:
    // The five launcher bases, in the finder's order, under one temporary folder.
    QStringList set_all_bases();
    // Here and in the definition, the argument is the folder that PROGRAMDATA or APPDATA would
    // name, not the member root.
    QString start_menu(const QString& root) const;
    // Shortcuts that record their opening (see RecordingShortcuts).
    void install_recording_opener();
    // Needs install_recording_opener() first, as does recorded_opener_arguments(): both
    // dereference shortcuts without testing it.
    void make_shortcut(const QString& path) const;
    QStringList recorded_opener_arguments() const;

    // Optional so that init() can replace the folder: emplace() destroys the previous
    // QTemporaryDir, which deletes its contents, before building the next.
    std::optional<QTemporaryDir> root;
    std::optional<RecordingShortcuts> shortcuts;
    // Read when the test object is built, before a test can change PATH.
    QString saved_path = qEnvironmentVariable("PATH");
};

void TestFolderFinder::init() {
    // The recorder works in a folder under root, so it goes before root is replaced.
    shortcuts.reset();
    root.emplace();
    QVERIFY(root->isValid());
    // Without this, values from the machine or from the previous test would send the finder to
    // folders the test did not prepare.
    for (const QString& name : launcher_variables)
        unset_any_case(name);
    // One test points PATH at a folder without programs; the tests after it need the real one
    // again.
    set_variable("PATH", saved_path);
}

// Sets the variables but creates none of the folders, so a base holds nothing until the test adds
// it. Position i in the result belongs to launcher_variables[i].
QStringList TestFolderFinder::set_all_bases() {
    const QStringList names = launcher_variables.mid(0, 5);
    QStringList bases;
    for (const QString& name : names) {
        // Only the folder name loses its parentheses: ProgramFiles(x86) gets the folder
        // ProgramFilesx86, still distinct from ProgramFiles.
        const QString base = root->filePath(QString(name).remove('(').remove(')'));
        set_variable(name, base);
        bases << base;
    }
    return bases;
}

QString TestFolderFinder::start_menu(const QString& root_folder) const {
    return base::join({root_folder, "Microsoft", "Windows", "Start Menu", "Programs"});
}

void TestFolderFinder::install_recording_opener() {
    shortcuts.emplace(root->filePath("bin"));
}

void TestFolderFinder::make_shortcut(const QString& path) const {
    shortcuts->make(base::to_native(path));
}

QStringList TestFolderFinder::recorded_opener_arguments() const {
    return shortcuts->opened();
}

// These names are not among the launcher variables, so init() leaves them alone and the values set
// here are still present when each row runs.
void TestFolderFinder::expand_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    set_variable("ModpackTestRoot", "/root1");
    set_variable("MODPACK_TEST_OTHER", "x");
    // The value looks like a reference itself, which shows whether expansion goes over its own
    // output a second time.
    set_variable("MODPACK_TEST_PERCENT", "%ModpackTestRoot%");
    set_variable("MODPACK_TEST_(X86)", "/x86");
    set_variable("MODPACK_TEST_CASE", "upper");
    // On Linux this adds a second variable beside the upper-case one. On Windows it overwrites the
    // first, so only "lower" remains, and the exact-spelling row holds on both.
    set_variable("modpack_test_case", "lower");
    qunsetenv("MODPACK_TEST_UNSET");

    QTest::newRow("exact case") << "%ModpackTestRoot%\\a"
                                << "/root1\\a";
    QTest::newRow("other case") << "%MODPACKTESTROOT%"
                                << "/root1";
    QTest::newRow("lower case") << "%modpack_test_other%"
                                << "x";
    QTest::newRow("parentheses in name") << "%Modpack_Test_(x86)%\\b"
                                         << "/x86\\b";
    QTest::newRow("several references")
        << "%ModpackTestRoot%\\%MODPACK_TEST_OTHER%\\%MODPACK_TEST_OTHER%"
        << "/root1\\x\\x";
    QTest::newRow("adjacent references") << "%ModpackTestRoot%%MODPACK_TEST_OTHER%"
                                         << "/root1x";
    QTest::newRow("unset stays") << "%MODPACK_TEST_UNSET%\\a"
                                 << "%MODPACK_TEST_UNSET%\\a";
    // The closing percent of an unset reference is used up with its name. If scanning resumed on
    // it, it would pair with the next percent, and the second name would stay unexpanded as in the
    // "double percent before name" row.
    QTest::newRow("unset then set") << "%MODPACK_TEST_UNSET%%MODPACK_TEST_OTHER%"
                                    << "%MODPACK_TEST_UNSET%x";
    QTest::newRow("value not expanded again") << "%MODPACK_TEST_PERCENT%"
                                              << "%ModpackTestRoot%";
    QTest::newRow("exact spelling wins") << "%modpack_test_case%"
                                         << "lower";
#ifndef Q_OS_WIN
    // Windows keeps one variable whatever the case of its name.
    QTest::newRow("else first in byte order") << "%Modpack_Test_Case%"
                                              << "upper";
#endif
    QTest::newRow("double percent stays") << "100%%"
                                          << "100%%";
    // The first two percents are taken as a pair and left as they are, so the name after them has
    // no opening percent and is not replaced, although the variable is set.
    QTest::newRow("double percent before name") << "%%MODPACK_TEST_OTHER%"
                                                << "%%MODPACK_TEST_OTHER%";
    QTest::newRow("lone percent") << "50% off"
                                  << "50% off";
    // The reference ends at the second percent and gives x; the third has no partner and is kept,
    // hence x%.
    QTest::newRow("lone percent after reference") << "%MODPACK_TEST_OTHER%%"
                                                  << "x%";
    QTest::newRow("no reference") << "C:\\Users"
                                  << "C:\\Users";
    QTest::newRow("empty") << ""
                           << "";
}

void TestFolderFinder::expand() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(windows_env::expand(text), expected);
}

// An unset variable gives nullopt and an empty one an empty string, which a plain string result
// could not tell apart.
void TestFolderFinder::lookup_tells_unset_from_empty() {
    qunsetenv("MODPACK_TEST_LOOKUP");
    QCOMPARE(windows_env::lookup("MODPACK_TEST_LOOKUP"), std::nullopt);
    set_variable("MODPACK_TEST_LOOKUP", "value");
    QCOMPARE(windows_env::lookup("MODPACK_TEST_LOOKUP"), std::optional<QString>("value"));
#ifdef Q_OS_WIN
    // Windows matches names without regard to case and has no empty variable:
    // setting one to "" removes it.
    QCOMPARE(windows_env::lookup("modpack_test_lookup"), std::optional<QString>("value"));
    set_variable("MODPACK_TEST_LOOKUP", "");
    QCOMPARE(windows_env::lookup("MODPACK_TEST_LOOKUP"), std::nullopt);
#else
    // Unlike expand(), lookup() does not fall back to another case of the name here.
    QCOMPARE(windows_env::lookup("modpack_test_lookup"), std::nullopt);
    set_variable("MODPACK_TEST_LOOKUP", "");
    QCOMPARE(windows_env::lookup("MODPACK_TEST_LOOKUP"), std::optional<QString>(""));
#endif
}

void TestFolderFinder::find_folder_tries_bases_in_order_data() {
    QTest::addColumn<QString>("launcher");
    QTest::addColumn<QList<int>>("bases_holding_folder");
    // Position of the base that should win, or -1 when no base holds the folder.
    QTest::addColumn<int>("expected_base");

    // Both USERPROFILE (0) and APPDATA (1) hold the folder, so only the order of the search can
    // make 0 the answer.
    QTest::newRow("curseforge: profile wins over AppData") << "curseforge" << QList<int>{0, 1} << 0;
    QTest::newRow("modrinth: AppData before LocalAppData") << "modrinth" << QList<int>{1, 2} << 1;
    QTest::newRow("curseforge: last base only") << "curseforge" << QList<int>{4} << 4;
    QTest::newRow("modrinth: nowhere") << "modrinth" << QList<int>{} << -1;
}

// The finder prints each candidate before testing it and stops at the first that exists. Comparing
// the lines thus proves the order and the early stop, which the returned path alone would not.
void TestFolderFinder::find_folder_tries_bases_in_order() {
    QFETCH(QString, launcher);
    QFETCH(QList<int>, bases_holding_folder);
    QFETCH(int, expected_base);

    const QStringList bases = set_all_bases();
    const QString relative = launcher == "curseforge" ? "curseforge\\minecraft\\Instances"
                                                      : "com.modrinth.theseus\\profiles";
    for (int index : bases_holding_folder)
        make_folder(base::join(bases[index], relative));

    std::optional<QString> found;
    const QStringList lines = console_lines_of([&] {
        found = launcher == "curseforge" ? FolderFinder::find_curseforge()
                                         : FolderFinder::find_modrinth();
    });

    // A match at base 1 means two candidates printed, 0 and 1; with no match all five are printed.
    const qsizetype tried = expected_base < 0 ? bases.size() : expected_base + 1;
    QStringList expected_lines;
    for (qsizetype index = 0; index < tried; ++index)
        expected_lines << base::join(bases[index], relative);
    QCOMPARE(lines, expected_lines);
    // The last line expected is the winning candidate only when there is a winner; for -1 it is
    // merely the last base tried.
    if (expected_base < 0)
        QCOMPARE(found, std::nullopt);
    else
        QCOMPARE(found, std::optional<QString>(expected_lines.back()));
}

// The finder asks whether the path exists, not whether it is a folder. The file is under base 2,
// so three candidates are printed.
void TestFolderFinder::find_folder_accepts_a_plain_file() {
    const QStringList bases = set_all_bases();
    const QString candidate = base::join(bases[2], "some\\file.txt");
    make_file(candidate);

    std::optional<QString> found;
    const QStringList lines =
        console_lines_of([&] { found = FolderFinder::find_folder("some\\file.txt"); });

    QCOMPARE(found, std::optional<QString>(candidate));
    QCOMPARE(lines.size(), 3);
}

void TestFolderFinder::find_folder_keeps_unset_program_files_x86_as_relative_text() {
    set_all_bases();
    // With the variable gone, expansion leaves the reference in the text, and the fifth candidate
    // starts with a literal %ProgramFiles(x86)%.
    unset_any_case("ProgramFiles(x86)");
    const QString relative_candidate = "%ProgramFiles(x86)%\\curseforge\\minecraft\\Instances";

    std::optional<QString> found;
    QStringList lines = console_lines_of([&] { found = FolderFinder::find_curseforge(); });
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.back(), relative_candidate);
    QCOMPARE(found, std::nullopt);

    // The unexpanded text is tested as it stands, against the current folder.
    const QString working = root->filePath("working");
    // Creates a folder whose name really contains the percent signs and parentheses, so the
    // unexpanded candidate exists once working is the current folder.
    make_folder(base::join(working, relative_candidate));
    // Declared in the test's own scope, so the process leaves this folder before init() deletes
    // the temporary folder around it.
    const CurrentFolderGuard in_working(working);
    lines = console_lines_of([&] { found = FolderFinder::find_curseforge(); });
    QCOMPARE(lines.size(), 5);
    // The result is the relative text itself, not an absolute path made from the current folder.
    QCOMPARE(found, std::optional<QString>(relative_candidate));
}

void TestFolderFinder::find_modrinth_app_wants_its_database_data() {
    QTest::addColumn<QList<int>>("bases_with_database");
    QTest::addColumn<QList<int>>("bases_with_folder_only");
    QTest::addColumn<int>("expected_base");

    QTest::newRow("roaming AppData") << QList<int>{1} << QList<int>{} << 1;
    // Bases 0 and 1 have the folder but no app.db, so the search must go on to 2. Testing for the
    // folder alone would answer 0.
    QTest::newRow("a folder without database is passed over")
        << QList<int>{2} << QList<int>{0, 1} << 2;
    QTest::newRow("nowhere") << QList<int>{} << QList<int>{1} << -1;
}

// The database decides the match, yet the printed lines and the result name the ModrinthApp folder
// that holds it.
void TestFolderFinder::find_modrinth_app_wants_its_database() {
    QFETCH(QList<int>, bases_with_database);
    QFETCH(QList<int>, bases_with_folder_only);
    QFETCH(int, expected_base);

    const QStringList bases = set_all_bases();
    for (int index : bases_with_database)
        make_file(base::join({bases[index], "ModrinthApp", "app.db"}));
    for (int index : bases_with_folder_only)
        make_folder(base::join(bases[index], "ModrinthApp"));

    std::optional<QString> found;
    const QStringList lines = console_lines_of([&] { found = FolderFinder::find_modrinth_app(); });

    QStringList expected_lines;
    for (qsizetype index = 0; index < (expected_base < 0 ? 5 : expected_base + 1); ++index)
        expected_lines << base::join(bases[index], "ModrinthApp");
    QCOMPARE(lines, expected_lines);
    QCOMPARE(found, expected_base < 0 ? std::nullopt : std::optional(expected_lines.back()));
}

void TestFolderFinder::open_modrinth_pack_data() {
    QTest::addColumn<bool>("registered");
    // Name of the variable whose Start menu receives the shortcut; empty means that no shortcut is
    // made.
    QTest::addColumn<QString>("shortcut_root");
    QTest::addColumn<QString>("shortcut_folder");

    // A shortcut exists in this row too, so it also shows that the registered program is
    // preferred.
    QTest::newRow("the program registered for the type") << true << "APPDATA"
                                                         << "";
    QTest::newRow("today's shortcut, straight in Programs") << false << "APPDATA"
                                                            << "";
    QTest::newRow("an older installer's folder") << false << "APPDATA"
                                                 << "Modrinth App";
    QTest::newRow("all users' shortcut") << false << "PROGRAMDATA"
                                         << "";
    QTest::newRow("no way to the app") << false << ""
                                       << "";
}

void TestFolderFinder::open_modrinth_pack() {
    QFETCH(bool, registered);
    QFETCH(QString, shortcut_root);
    QFETCH(QString, shortcut_folder);

    const LauncherMachine machine;
    if (registered)
        machine.register_pack_program();
    const QString shortcut =
        shortcut_root.isEmpty()
            ? QString()
            : machine.shortcut(qPrintable(shortcut_root), shortcut_folder, "Modrinth App.lnk");
    const QString pack = base::join(machine.folder("packs"), "Pack.mrpack");
    make_file(pack); // the shell opens only a file that is there

    bool opened = false;
    const QStringList lines =
        console_lines_of([&] { opened = FolderFinder::open_modrinth_pack(pack); });

    // Opening should succeed when either way exists; the captured lines are printed on failure to
    // show which paths were tried.
    QVERIFY2(opened == (registered || !shortcut.isEmpty()), qPrintable(lines.join('\n')));
    if (registered) {
        // The whole output is this one line, so no shortcut was looked for.
        QCOMPARE(lines, QStringList{"Opened " + pack});
        // Retried for a while, because the started program may write its record after the finder
        // has returned.
        QTRY_COMPARE(machine.opened(),
                     QStringList{QDir::toNativeSeparators(base::to_native(pack))});
    } else if (!shortcut.isEmpty()) {
        // Only presence is checked, since the number of candidates printed before this one depends
        // on the row's root and folder.
        QVERIFY(lines.contains("Checking path: " + shortcut));
        QCOMPARE(lines.back(), "Opened " + shortcut);
        // Linux's opener records each argument on a line; a Windows shortcut's
        // target echoes its own, then the pack, on one.
        QTRY_VERIFY(!machine.opened().isEmpty());
        const QString recorded = machine.opened().join(u' ');
        QVERIFY2(recorded.startsWith(base::to_native(shortcut)) &&
                     recorded.contains(QDir::toNativeSeparators(base::to_native(pack))),
                 qPrintable(recorded));
    } else {
        // Four lines come before the closing message.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.back(), "File Modrinth App.lnk not found in specified paths.");
        QCOMPARE(machine.opened(), QStringList{});
    }
}

void TestFolderFinder::open_exe_prefers_all_users_shortcut() {
    const LauncherMachine machine;
    const QString all_users_shortcut =
        machine.shortcut("PROGRAMDATA", "Modrinth App", "Modrinth App.lnk");
    // Both shortcuts exist, so the single "Checking path" line expected below shows that the
    // search ends at the all-users one.
    machine.shortcut("APPDATA", "Modrinth App", "Modrinth App.lnk");

    const QStringList lines = console_lines_of([] { FolderFinder::open_modrinth(); });

    QCOMPARE(lines,
             QStringList({"Checking path: " + all_users_shortcut, "Opened " + all_users_shortcut}));
    QTRY_COMPARE(machine.opened(), QStringList{base::to_native(all_users_shortcut)});
}

void TestFolderFinder::open_exe_falls_back_to_user_shortcut() {
    const LauncherMachine machine;
    // Only the path is built; no shortcut is created there, so the finder prints it and moves on
    // to the user's.
    const QString all_users_candidate =
        base::join(start_menu(machine.variable("PROGRAMDATA")), "CurseForge.lnk");
    const QString user_shortcut = machine.shortcut("APPDATA", "", "CurseForge.lnk");

    const QStringList lines = console_lines_of([] { FolderFinder::open_curseforge(); });

    QCOMPARE(lines, QStringList({"Checking path: " + all_users_candidate,
                                 "Checking path: " + user_shortcut, "Opened " + user_shortcut}));
    QTRY_COMPARE(machine.opened(), QStringList{base::to_native(user_shortcut)});
}

void TestFolderFinder::open_exe_reports_missing_shortcut() {
    const QString all_users = root->filePath("ProgramData");
    const QString user = root->filePath("Roaming");
    // No recorder is needed: nothing should be found, so nothing is opened.
    set_variable("PROGRAMDATA", all_users);
    set_variable("APPDATA", user);
    // The subfolder alone is no shortcut.
    make_folder(base::join(start_menu(all_users), "Modrinth App"));

    const QStringList lines = console_lines_of([] { FolderFinder::open_modrinth(); });

    QCOMPARE(lines,
             QStringList({"Checking path: " + base::join({start_menu(all_users), "Modrinth App",
                                                          "Modrinth App.lnk"}),
                          "Checking path: " +
                              base::join({start_menu(user), "Modrinth App", "Modrinth App.lnk"}),
                          "File Modrinth App.lnk not found in specified paths."}));
}

void TestFolderFinder::open_exe_skips_unusable_start_menu_root_data() {
    // Separates an unset variable from an empty one, which an empty all_users_root could not do
    // alone.
    QTest::addColumn<bool>("all_users_root_set");
    QTest::addColumn<QString>("all_users_root");
    QTest::addColumn<bool>("user_root_set");

    QTest::newRow("all-users root unset") << false << "" << true;
    QTest::newRow("all-users root empty") << true << "" << true;
    QTest::newRow("all-users root relative") << true << "ProgramData" << true;
    QTest::newRow("both roots unset") << false << "" << false;
}

// A root that is not an absolute path is left out without a line, even when
// the same shortcut exists relative to the current folder.
void TestFolderFinder::open_exe_skips_unusable_start_menu_root() {
    QFETCH(bool, all_users_root_set);
    QFETCH(QString, all_users_root);
    QFETCH(bool, user_root_set);

    install_recording_opener();
    const QString working = root->filePath("working");
    // Bait for the rows with a relative or empty root: seen from working, these two shortcuts
    // exist. If such a root were accepted, an extra "Checking path" line would appear and the
    // comparison would fail.
    make_file(base::join(start_menu(working), "CurseForge.lnk"));
    make_file(base::join(start_menu(base::join(working, "ProgramData")), "CurseForge.lnk"));
    // Entered after the bait is made, because the folder must exist before the process can move
    // into it.
    const CurrentFolderGuard in_working(working);
    if (all_users_root_set)
        set_variable("PROGRAMDATA", all_users_root);
    const QString user_shortcut =
        base::join(start_menu(root->filePath("Roaming")), "CurseForge.lnk");
    if (user_root_set) {
        set_variable("APPDATA", root->filePath("Roaming"));
        make_shortcut(user_shortcut);
    }

    const QStringList lines = console_lines_of([] { FolderFinder::open_curseforge(); });

    if (user_root_set) {
        QCOMPARE(lines,
                 QStringList({"Checking path: " + user_shortcut, "Opened " + user_shortcut}));
        QTRY_COMPARE(recorded_opener_arguments(), QStringList{base::to_native(user_shortcut)});
    } else {
        // With no usable root there is no candidate to print, only the final message.
        QCOMPARE(lines, QStringList{"File CurseForge.lnk not found in specified paths."});
    }
}

// No xdg-open on Linux; on Windows a shortcut file the shell cannot read.
void TestFolderFinder::open_exe_reports_a_shell_that_cannot_start() {
    // The folder is never created, so a program looked up through PATH is not found. init()
    // restores PATH before a following test.
    set_variable("PATH", root->filePath("empty-bin"));
    const QString all_users = root->filePath("ProgramData");
    set_variable("PROGRAMDATA", all_users);
    set_variable("APPDATA", root->filePath("Roaming"));
    const QString shortcut = base::join(start_menu(all_users), "CurseForge.lnk");
    // The file exists, so the finder gets as far as opening it, but it is empty and holds no
    // shortcut data.
    make_file(shortcut);

    QCOMPARE(windows_env::open_shortcut(shortcut), false);
    const QStringList lines = console_lines_of([] { FolderFinder::open_curseforge(); });
    // APPDATA is set as well, yet no line mentions it: once a shortcut is found, a failure to open
    // it is reported and the search does not go on to the user's menu.
    QCOMPARE(lines, QStringList({"Checking path: " + shortcut, "Could not open " + shortcut}));
}

QTEST_GUILESS_MAIN(TestFolderFinder)
#include "test_folder_finder.moc"
