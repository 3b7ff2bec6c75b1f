// What only Windows has: its real environment and shell, its paths, its file
// names and attributes, its console. Runs under Wine here.
#include "app/failure_texts.h"
#include "app/file_pickers.h"
#include "launchers/folder_finder.h"
#include "platform/base/console.h"
#include "platform/base/operation_error.h"
#include "platform/files/tree_copy.h"
#include "platform/zip/extract.h"
#include "tests/fixtures/console_capture.h"
#include "tests/fixtures/file_tree.h"
#include "tests/fixtures/french_text.h"
#include "tests/fixtures/recording_shortcuts.h"
#include "tests/fixtures/zip_builder.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>
#include <qt_windows.h>
#include <thread>

using namespace platform;

namespace {

// Reads through the wide API, so the value does not pass through a code page. The buffer holds the
// longest value Windows allows, and its size is given in characters, not bytes. An unset variable
// gives length 0 and so an empty string.
QString environment_value(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, DWORD(std::size(value)));
    return QString::fromWCharArray(value, int(length));
}

// "C:\a\b" as the native pickers give it: backslashes and a drive letter.
QString native_path(const QString& path) {
    // The order matters: cleanPath() returns forward slashes, so converting first would be undone.
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

QString component_of_length(int length, QChar letter) {
    return QString(length, letter);
}

// Nested folders whose full path runs past Windows' old 260-character limit.
QString deep_relative_path() {
    // Eight components of 40 characters and seven slashes make 327 characters, past the limit
    // before any root is added, while each component stays well under the 255 a file name may
    // have.
    QStringList parts;
    for (char letter = 'a'; letter <= 'h'; ++letter)
        parts << component_of_length(40, QLatin1Char(letter));
    return parts.join(u'/');
}

// The characters a console at this position shows.
QString console_text(HANDLE console, SHORT row, int length) {
    // Reads cells from column 0 of the row. If the call fails, read stays 0 and the result is
    // empty, so a failure cannot pass for a line of blanks.
    std::wstring text(size_t(length), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(console, text.data(), DWORD(length), COORD{0, row}, &read);
    return QString::fromWCharArray(text.data(), int(read));
}

} // namespace

// Qt Test runs the slots in the order they are declared, and that order matters here: the shortcut
// test replaces APPDATA for the rest of the process, so the test of the real environment has to
// come before it.
class TestWindowsIntegration : public QObject {
    Q_OBJECT

private slots:
    void launcher_folders_from_the_real_environment();
    void shortcut_is_opened_through_the_shell_from_a_worker();
    void picker_paths_and_deep_trees_data();
    void picker_paths_and_deep_trees();
    void device_and_control_names_never_open_a_device();
    void copy_keeps_times_and_read_only_attribute();
    void file_held_open_is_named_in_the_reason();
    void non_ascii_names_through_archives_and_copy();
    void console_lines_show_accents_in_a_console();
    void file_dialogs_leave_no_history_in_the_registry();
};

// Wine gives a real Windows environment: the variables are spelt as Windows
// spells them (APPDATA, ProgramFiles(x86)...), not as the base texts are.
void TestWindowsIntegration::launcher_folders_from_the_real_environment() {
    // Listed in the order in which the finder tries them, because the printed lines are compared
    // in that order below.
    const QStringList bases{environment_value(L"USERPROFILE"), environment_value(L"APPDATA"),
                            environment_value(L"LOCALAPPDATA"), environment_value(L"ProgramFiles"),
                            environment_value(L"ProgramFiles(x86)")};
    // An unset variable would turn its candidate into a path from the root of the current drive,
    // so this stops before any folder is made.
    for (const QString& base : bases)
        QVERIFY2(!base.isEmpty() && QFileInfo(base).isDir(), qPrintable(base));
    const QString relative = QStringLiteral("modpack-installer-test\\instances");
    QStringList candidates;
    for (const QString& base : bases)
        candidates << base + u'\\' + relative;

    // Each round creates the folder under one base only. With found at 2, the finder has to pass
    // over the first two candidates, return the third and print exactly those three.
    for (int found = 0; found < bases.size(); ++found) {
        QVERIFY(QDir().mkpath(candidates[found]));
        // Filled from inside the lambda, since console_lines_of() hands back the captured lines
        // and not the finder's result.
        std::optional<QString> result;
        const QStringList lines =
            console_lines_of([&] { result = FolderFinder::find_folder(relative); });
        // Removed before the comparisons, because a failing QCOMPARE leaves the function at once
        // and the folder would stay in the user's real directories. The next round also needs it
        // gone, or the finder would stop too early.
        QDir(bases[found] + QStringLiteral("\\modpack-installer-test")).removeRecursively();
        QCOMPARE(result, std::optional<QString>(candidates[found]));
        QCOMPARE(lines, candidates.mid(0, found + 1));
    }
}

// The installer's worker opens the launcher: the shell is asked from a thread
// of its own, which must set COM up for itself.
void TestWindowsIntegration::shortcut_is_opened_through_the_shell_from_a_worker() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const RecordingShortcuts shortcuts(root.filePath(QStringLiteral("record")));
    // Compared as text with the printed line and the recorded one, so it needs the backslashes.
    const QString shortcut = native_path(
        root.filePath(QStringLiteral("all/Microsoft/Windows/Start Menu/Programs/CurseForge.lnk")));
    shortcuts.make(shortcut);
    // Both variables point inside the temporary folder, so no launcher really installed is found
    // or started. Only the PROGRAMDATA side holds a shortcut, and the single "Checking path" line
    // expected below shows that this side is tried first.
    qputenv("PROGRAMDATA", native_path(root.filePath(QStringLiteral("all"))).toLocal8Bit());
    qputenv("APPDATA", native_path(root.filePath(QStringLiteral("user"))).toLocal8Bit());

    QStringList lines;
    std::thread worker([&] { lines = console_lines_of(&FolderFinder::open_curseforge); });
    // Joining before lines is read keeps the two threads from touching it at once.
    worker.join();

    QCOMPARE(lines, QStringList({QStringLiteral("Checking path: ") + shortcut,
                                 QStringLiteral("Opened ") + shortcut}));
    // The shell may start the shortcut's target after the call has returned, so the record is
    // polled for up to 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(shortcuts.opened(), QStringList{shortcut}, 20000);
}

void TestWindowsIntegration::picker_paths_and_deep_trees_data() {
    QTest::addColumn<bool>("backslashes");
    QTest::newRow("backslashes and a drive letter") << true;
    QTest::newRow("forward slashes, as Qt's own dialogs give") << false;
}

// Deeper than 260 characters, both ways in: from an archive and from a folder.
void TestWindowsIntegration::picker_paths_and_deep_trees() {
    QFETCH(bool, backslashes);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Gives the same absolute path in the spelling of the current row, so that each path handed to
    // the tested functions goes through it.
    const auto picked = [&](const QString& name) {
        const QString path = QDir(root.path()).absoluteFilePath(name);
        return backslashes ? native_path(path) : path;
    };
    // The deep file sits at 339 characters below the root; the short one shows that ordinary
    // entries still work beside it.
    const Tree tree{{deep_relative_path() + QStringLiteral("/config.toml"), "deep"},
                    {QStringLiteral("mods/a.jar"), "jar"}};
    write_zip(root.filePath(QStringLiteral("Pack.zip")), tree);
    // The extraction folder is made beforehand, while "copied" is left for copy_tree() to create.
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("extracted"))));

    QVERIFY(
        zip::extract_all(picked(QStringLiteral("Pack.zip")), picked(QStringLiteral("extracted"))));
    QVERIFY(
        files::copy_tree(picked(QStringLiteral("extracted")), picked(QStringLiteral("copied"))));

    // Guards the test itself: should deep_relative_path() be shortened, the comparisons would
    // still pass without covering long paths.
    QVERIFY(root.filePath(QStringLiteral("copied/")).size() + deep_relative_path().size() > 260);
    QCOMPARE(read_tree(root.filePath(QStringLiteral("extracted"))), tree);
    QCOMPARE(read_tree(root.filePath(QStringLiteral("copied"))), tree);
}

// Windows takes names such as CON or NUL for devices in any folder, in any case and with any
// extension. Writing to "nul.txt" could then succeed while the data vanished, so the contents are
// checked as well as the names.
void TestWindowsIntegration::device_and_control_names_never_open_a_device() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString archive = root.filePath(QStringLiteral("Pack.zip"));
    // One entry for each form: bare, with an extension, in mixed case, with a blank before the
    // dot, as a folder, and a control character instead of a device.
    ZipBuilder()
        .file("CON", "console")
        .file("config/nul.txt", "null")
        .file("mods/Aux.jar", "aux")
        .file("saves/COM1 .dat", "port")
        .file("lpt9/x.txt", "printer")
        .file("tab\there.txt", "control")
        .write(archive);
    const QString destination = root.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(destination));

    QVERIFY(zip::extract_all(archive, destination));

    // The underscore goes in front of the component concerned, even when it is a folder:
    // "lpt9/x.txt" becomes "_lpt9/x.txt".
    QCOMPARE(read_tree(destination), Tree({{QStringLiteral("_CON"), "console"},
                                           {QStringLiteral("config/_nul.txt"), "null"},
                                           {QStringLiteral("mods/_Aux.jar"), "aux"},
                                           {QStringLiteral("saves/_COM1 .dat"), "port"},
                                           {QStringLiteral("_lpt9/x.txt"), "printer"},
                                           {QStringLiteral("tab_here.txt"), "control"}}));
}

void TestWindowsIntegration::copy_keeps_times_and_read_only_attribute() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    write_tree(root.filePath(QStringLiteral("source")),
               {{QStringLiteral("options.txt"), "fov:90"}, {QStringLiteral("mods/a.jar"), "jar"}});
    // A time long past, in whole seconds: a copy stamped with the current time cannot match it,
    // and no fraction of a second can be lost on the way.
    const QDateTime written = QDateTime::fromSecsSinceEpoch(1262304000, Qt::UTC);
    const QString options = root.filePath(QStringLiteral("source/options.txt"));
    {
        // Setting the time needs an open file, and ReadWrite keeps its contents where WriteOnly
        // alone would empty it. The block closes the file before its permissions change and it is
        // copied.
        QFile file(options);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    // Comes after the time is set, since a read-only file could no longer be opened for writing.
    // On Windows, Qt turns permissions without write access into the read-only attribute.
    QVERIFY(QFile::setPermissions(options, QFileDevice::ReadOwner | QFileDevice::ReadUser));

    QVERIFY(files::copy_tree(native_path(root.filePath(QStringLiteral("source"))),
                             native_path(root.filePath(QStringLiteral("copy")))));

    const QFileInfo copied(root.filePath(QStringLiteral("copy/options.txt")));
    QCOMPARE(copied.lastModified().toUTC(), written);
    QVERIFY(!copied.isWritable());
    // Asks Windows for the attribute itself, besides Qt's view of it in isWritable().
    const DWORD attributes = GetFileAttributesW(
        reinterpret_cast<const wchar_t*>(native_path(copied.filePath()).utf16()));
    QVERIFY(attributes & FILE_ATTRIBUTE_READONLY);
    // The file beside it was never read-only, so its copy must not become so.
    QVERIFY(QFileInfo(root.filePath(QStringLiteral("copy/mods/a.jar"))).isWritable());
    // Windows refuses to delete a read-only file, so source and copy are made writable again
    // before the temporary folder is removed.
    QFile::setPermissions(options, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::setPermissions(copied.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A file the game or the launcher holds open cannot be replaced; the reason
// says which one.
void TestWindowsIntegration::file_held_open_is_named_in_the_reason() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    write_tree(root.filePath(QStringLiteral("source")), {{QStringLiteral("mods/a.jar"), "new"}});
    // The two contents differ, so the final comparison can tell a file left alone from a replaced
    // one.
    write_tree(root.filePath(QStringLiteral("copy")), {{QStringLiteral("mods/a.jar"), "old!"}});
    const QString held = native_path(root.filePath(QStringLiteral("copy/mods/a.jar")));
    // A share mode of 0 refuses every other opening of the file, even from this process, until the
    // handle is closed. That is what makes the replacement fail.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(held.utf16()), GENERIC_READ,
                                      0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(handle != INVALID_HANDLE_VALUE);

    // Holds the error beyond the if statement, so that the handle can be closed before anything is
    // checked. A failing check returns at once and would leave the file locked, and read_tree()
    // below has to open it too.
    std::optional<base::Failure> failure;
    if (base::Result<void> copied =
            files::copy_tree(native_path(root.filePath(QStringLiteral("source"))),
                             native_path(root.filePath(QStringLiteral("copy"))));
        !copied)
        failure = copied.error();
    CloseHandle(handle);

    QVERIFY2(failure, "the copy did not fail");
    // Checked first, as the front() calls below need a part to exist.
    QCOMPARE(failure->parts.size(), std::size_t(1));
    QCOMPARE(failure->parts.front().kind, base::FailureKind::file_not_replaced);
    QCOMPARE(failure->parts.front().cause, base::Cause::in_use);
    QVERIFY2(failure->parts.front().path.endsWith(QStringLiteral("a.jar")),
             qPrintable(failure->parts.front().path));
    // The sentence shown to the user names the file alone, without its folders.
    QCOMPARE(failure_texts::french_reason(*failure),
             typeset("Impossible de remplacer « a.jar » : le fichier est utilisé par un autre "
                     "programme. Fermez-le, puis réessayez."));
    // A failed replacement must leave the old contents whole and, as checked next, no temporary
    // file beside them.
    QCOMPARE(read_tree(root.filePath(QStringLiteral("copy"))),
             Tree({{QStringLiteral("mods/a.jar"), "old!"}}));
    QVERIFY(temporary_files_within(root.filePath(QStringLiteral("copy"))).isEmpty());
}

void TestWindowsIntegration::non_ascii_names_through_archives_and_copy() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // French and Japanese names together: a Western eight-bit code page could carry the first but
    // not the second, so a conversion through one would show up here.
    const Tree tree{{QStringLiteral("mods/été œuvre €.jar"), "fr"},
                    {QStringLiteral("config/日本語/設定.toml"), "ja"}};
    const QString pack = root.filePath(QStringLiteral("Pack été €"));
    write_zip(pack + QStringLiteral(".zip"), tree);
    QVERIFY(QDir().mkpath(pack));

    QVERIFY(zip::extract_all(native_path(pack + QStringLiteral(".zip")), native_path(pack)));
    // The destination has a name of its own in Japanese, so the root of the copy is tested as well
    // as the entries below it.
    QVERIFY(files::copy_tree(native_path(pack),
                             native_path(root.filePath(QStringLiteral("Copie 日本")))));

    QCOMPARE(read_tree(pack), tree);
    QCOMPARE(read_tree(root.filePath(QStringLiteral("Copie 日本"))), tree);
}

// Written as UTF-16 to a real console, the line reads the same whatever the
// console's code page. It goes to a screen buffer of its own, so the test's
// output keeps its way out.
void TestWindowsIntegration::console_lines_show_accents_in_a_console() {
    // Fails harmlessly when the process has a console already.
    AllocConsole();
    // Needs both kinds of access: the line is written to it, then read back by console_text().
    const HANDLE buffer =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    // Nothing has been redirected yet, so skipping here leaves nothing to restore.
    if (buffer == INVALID_HANDLE_VALUE)
        QSKIP("This console has no screen buffers of its own (Wine's, for a program started "
              "from a pipe)");
    const UINT code_page = GetConsoleOutputCP();
    // Code page 850 has "é" but neither "œ", "€" nor the Japanese characters, so a line converted
    // through it would come back altered.
    SetConsoleOutputCP(850);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, buffer);
    const QString line = QStringLiteral("Extraction du .zip : Modpack été œuvre € 日本");

    base::write_console_line(line);

    // Output and code page are put back before the comparison, so that a failure is reported in
    // the usual place.
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    SetConsoleOutputCP(code_page);
    // The new buffer is written from its first row. Only as many cells as the line has characters
    // are read, and this must happen before the buffer is closed.
    const QString shown = console_text(buffer, 0, int(line.size()));
    CloseHandle(buffer);
    QCOMPARE(shown, line);
}

// Qt's dialog writes its history into the registry as it goes; the pickers
// take it back, leaving what another Qt program keeps there as it was.
void TestWindowsIntegration::file_dialogs_leave_no_history_in_the_registry() {
    QSettings software(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat);
    // Starts without the key, so that its absence after the first dialog means something.
    software.remove(QStringLiteral("QtProject"));
    // Must be called before each picker, which blocks until it is answered: the timer fires inside
    // the dialog's own event loop and rejects it. It serves for one dialog only, and does nothing
    // if no modal dialog is open by then.
    const auto answer_cancel = [] {
        QTimer::singleShot(200, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
    };

    answer_cancel();
    QCOMPARE(file_pickers::ask_folder(nullptr), QString());
    // Brings the settings object up to date with the registry, which the picker changed through
    // other objects.
    software.sync();
    QVERIFY(!software.childGroups().contains(QStringLiteral("QtProject")));

    // QSettings turns each slash into a registry subkey. OrganizationDefaults is where it keeps
    // the values of an organization opened without an application name, which is how they are read
    // back below.
    const QString history = QStringLiteral("QtProject/OrganizationDefaults/FileDialog/history");
    software.setValue(history, QStringLiteral("another program's"));
    // Writes the value out now, so that it is in the registry before the picker starts.
    software.sync();
    answer_cancel();
    QCOMPARE(file_pickers::ask_zip_file(nullptr), QString());
    software.sync();
    QCOMPARE(software.value(history).toString(), QStringLiteral("another program's"));
    // The complete list of keys is compared, so any other value left by the dialog would fail the
    // test, even with the history intact.
    QCOMPARE(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).allKeys(),
             QStringList{QStringLiteral("FileDialog/history")});
    software.remove(QStringLiteral("QtProject"));
}

// The file dialogs are widgets and need a QApplication, so the variant without a GUI would not do.
QTEST_MAIN(TestWindowsIntegration)
#include "test_windows_integration.moc"
