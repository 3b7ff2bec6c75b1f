/*
 * Checks the path functions of base as text handling, comparing given strings with expected ones
 * and creating no files. Each slot ending in _data fills a table, and Qt Test then runs the slot
 * of the same name without that suffix once per row, where the values are fetched by column name
 * and compared. Backslash and slash count as separators on any platform in these tables; only the
 * last test expects different results on Windows and elsewhere. A new case usually needs just a
 * new row.
 */
#include "platform/base/win_path.h"

#include <QTest>

using namespace platform;

class TestWinPath : public QObject {
    Q_OBJECT

private slots:
    // The suffix ties the two slots together: if one is renamed alone, its test has no rows and
    // its QFETCH calls find no data.
    void join_data();
    void join();
    void base_name_data();
    void base_name();
    void stem_data();
    void stem();
    void is_plain_folder_name_data();
    void is_plain_folder_name();
    void windows_file_name_data();
    void windows_file_name();
    void to_native_maps_backslashes();
};

void TestWinPath::join_data() {
    // Name and type must match the QFETCH lines in join(), since Qt Test looks columns up at run
    // time and stops on a mismatch.
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two components") << QStringList{"C:\\Users", "me"} << "C:\\Users\\me";
    // A separator is added only where the left side has none, and an existing slash stays a slash:
    // "C:/" and "me" give "C:/me", not "C:/\me".
    QTest::newRow("left ends in backslash") << QStringList{"C:\\", "me"} << "C:\\me";
    QTest::newRow("left ends in slash") << QStringList{"C:/", "me"} << "C:/me";
    // Skipping the empty component avoids a doubled backslash before CurseForge.lnk.
    QTest::newRow("empty middle adds nothing")
        << QStringList{"C:\\Programs", "", "CurseForge.lnk"} << "C:\\Programs\\CurseForge.lnk";
    QTest::newRow("empty first") << QStringList{"", "a", "b"} << "a\\b";
    QTest::newRow("empty last") << QStringList{"a", ""} << "a";
    // Joining leaves %...% as it stands, and a component may hold separators of its own.
    QTest::newRow("unexpanded variable")
        << QStringList{"%ProgramFiles(x86)%", "a\\b"} << "%ProgramFiles(x86)%\\a\\b";
    QTest::newRow("start menu") << QStringList{"D:\\data",        "Microsoft", "Windows",
                                               "Start Menu",      "Programs",  "Modrinth App",
                                               "Modrinth App.lnk"}
                                << "D:\\data\\Microsoft\\Windows\\Start Menu\\Programs\\Modrinth "
                                   "App\\Modrinth App.lnk";
}

void TestWinPath::join() {
    QFETCH(QStringList, components);
    QFETCH(QString, expected);
    QCOMPARE(base::join(components), expected);
}

void TestWinPath::base_name_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain name") << "Pack.zip"
                                << "Pack.zip";
    QTest::newRow("backslashes") << "C:\\Users\\me\\My.Pack"
                                 << "My.Pack";
    QTest::newRow("slashes") << "/home/me/Pack.zip"
                             << "Pack.zip";
    QTest::newRow("mixed, slash last") << "a\\b/c"
                                       << "c";
    QTest::newRow("mixed, backslash last") << "a/b\\c"
                                           << "c";
    // The name is what follows the last separator, so a path ending in one has an empty name, not
    // "me".
    QTest::newRow("trailing separator") << "C:\\Users\\me\\"
                                        << "";
    QTest::newRow("drive only") << "C:"
                                << "";
    QTest::newRow("drive root") << "C:\\"
                                << "";
    // The drive prefix is cut off even with no separator after it.
    QTest::newRow("drive-relative") << "C:Pack.zip"
                                    << "Pack.zip";
    // What precedes the colon need not be a letter: "%:" is cut like "C:".
    QTest::newRow("any character as drive") << "%:Pack"
                                            << "Pack";
    // Server and share together are the root, as "C:" is for a drive, so the share is not returned
    // as a name.
    QTest::newRow("share only") << "\\\\server\\share"
                                << "";
    QTest::newRow("share with slashes") << "//server/share"
                                        << "";
    QTest::newRow("share root") << "\\\\server\\share\\"
                                << "";
    QTest::newRow("file on share") << "\\\\server\\share\\Pack.zip"
                                   << "Pack.zip";
    // With no share there is no such root, and the ordinary rule of the last separator applies.
    QTest::newRow("server without share") << "\\\\server"
                                          << "server";
    QTest::newRow("dot dot") << "..\\.."
                             << "..";
    QTest::newRow("empty") << ""
                           << "";
}

void TestWinPath::base_name() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(base::base_name(path), expected);
}

void TestWinPath::stem_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one extension") << "Pack.zip"
                                   << "Pack";
    QTest::newRow("several dots") << "Pack.1.2.zip"
                                  << "Pack.1.2";
    QTest::newRow("no extension") << "Pack"
                                  << "Pack";
    // The last dot starts an extension only if something other than a dot comes before it. So
    // ".zip" and "..zip" stay whole, while "a..zip" is cut at its second dot and gives "a.".
    QTest::newRow("leading dot only") << ".zip"
                                      << ".zip";
    QTest::newRow("only dots before last") << "..zip"
                                           << "..zip";
    QTest::newRow("dot dot") << ".."
                             << "..";
    QTest::newRow("trailing dot") << "Pack."
                                  << "Pack";
    QTest::newRow("name then dots") << "a..zip"
                                    << "a.";
    QTest::newRow("spaces kept") << "Instance de Google Drive.zip"
                                 << "Instance de Google Drive";
    QTest::newRow("empty") << ""
                           << "";
}

void TestWinPath::stem() {
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(base::stem(base), expected);
}

void TestWinPath::is_plain_folder_name_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("expected");

    QTest::newRow("name") << "Pack" << true;
    // One character other than dots and blanks is enough; those around it do no harm.
    QTest::newRow("name with dots and blanks") << " My.Pack. " << true;
    QTest::newRow("single character") << "a" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("blanks") << "   " << false;
    QTest::newRow("dots and blanks") << ". . ." << false;
    // A tab counts as a blank here.
    QTest::newRow("tab") << "\t" << false;
}

void TestWinPath::is_plain_folder_name() {
    QFETCH(QString, name);
    QFETCH(bool, expected);
    QCOMPARE(base::is_plain_folder_name(name), expected);
}

// The same rules as archive entries' components get (test_zip_extract has
// them all), for one whole name: a separator is no more allowed than a ':'.
void TestWinPath::windows_file_name_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ordinary name") << "Mon Pack été.zip"
                                   << "Mon Pack été.zip";
    // Blanks and dots are trimmed only at the end of the whole name, not before the extension.
    QTest::newRow("blank before the extension kept") << "My Pack .zip"
                                                     << "My Pack .zip";
    QTest::newRow("trailing dot") << "Pack.zip."
                                  << "Pack.zip";
    QTest::newRow("trailing dots and blanks") << "My Pack . ."
                                              << "My Pack";
    // Each character is replaced by one underscore, with no merging: seven reserved characters
    // give seven underscores.
    QTest::newRow("reserved characters") << "Pack v2?<*>|\":.zip"
                                         << "Pack v2_______.zip";
    QTest::newRow("separators") << "a\\b/c"
                                << "a_b_c";
    QTest::newRow("control character") << "a\tb"
                                       << "a_b";
    QTest::newRow("device name") << "con"
                                 << "_con";
    // Windows reserves device names whatever the extension, so the part before the dot is
    // compared, ignoring its trailing blank. The blank itself stays in the result.
    QTest::newRow("device name with an extension") << "LPT1 .zip"
                                                   << "_LPT1 .zip";
    // The comparison takes the whole part before the dot, so a name that merely begins with "con"
    // is left alone.
    QTest::newRow("longer name kept") << "console.zip"
                                      << "console.zip";
    // Trimming can leave nothing, so callers have to expect an empty result.
    QTest::newRow("only dots and blanks") << ". ."
                                          << "";
}

void TestWinPath::windows_file_name() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(base::windows_file_name(name), expected);
}

void TestWinPath::to_native_maps_backslashes() {
#ifdef Q_OS_WIN
    // Windows accepts both separators, so the mixture comes back unchanged.
    QCOMPARE(base::to_native("C:\\a/b"), QString("C:\\a/b"));
#else
    // Elsewhere a backslash is an ordinary character in a file name; left in place, it would make
    // "\a\b" part of a single component.
    QCOMPARE(base::to_native("/tmp\\a\\b/c"), QString("/tmp/a/b/c"));
    QCOMPARE(base::to_native("%ProgramFiles(x86)%\\x"), QString("%ProgramFiles(x86)%/x"));
#endif
}

// A core application is enough for string checks, so no display is needed. The moc file is
// included after it because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWinPath)
#include "test_win_path.moc"
