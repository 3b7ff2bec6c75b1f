/*
 * Writes zip archives into temporary folders, extracts them and compares the resulting tree with
 * what each row of test data expects. Data travels as closures: a `_data` slot stores a function
 * that writes the archive, and the test slot calls it only once its folders are in place. The rows
 * built with add_columns, add_success and add_failure share one checker, check_extraction. It
 * plants the old tree, writes the archive, extracts it and compares a listing of the whole
 * sandbox, so a stray file anywhere in it fails the case. That sandbox is one folder for the
 * entire run, which init empties and refills before each case. Other tests make folders of their
 * own and check order, timing or links there.
 */
#include "platform/base/operation_error.h"
#include "platform/zip/entry_name.h"
#include "platform/zip/extract.h"
#include "platform/zip/name_encoding.h"
#include "tests/fixtures/extraction_failure.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/folder_listing.h"
#include "tests/fixtures/raw_zip_writer.h"
#include "tests/fixtures/recorded_byte_progress.h"
#include "tests/fixtures/zip_builder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace platform;

using ArchiveWriter = std::function<void(const QString& archive_path)>;
// The type goes through QTest's data table as a QVariant, and so has to be known to the meta-type
// system. The macro specialises a Qt template, which is why it stands at global scope, ahead of
// the anonymous namespace and of the first addColumn<ArchiveWriter>.
Q_DECLARE_METATYPE(ArchiveWriter)

namespace {

// What a folder holds, by relative path with '/': a file maps to its
// contents, a folder is a path ending in '/'. The folders above a file are
// implied and need not be listed.
using Tree = QMap<QString, QByteArray>;

// Beside the destination, where an escaping entry would land first.
const Tree victims{
    {"victim.txt", "victim at the top of the sandbox"},
    {"outer/victim.txt", "victim beside the destination"},
    {"outer/sibling/victim.txt", "victim in the sibling folder"},
};
// The trailing '/' matters twice: tree_lines puts this text directly in front of relative paths,
// and check_sandbox uses it as the line listing() prints for the folder itself.
const QString destination_in_sandbox = "outer/Pack/";
const QString archive_in_sandbox = "pack.zip";

// Extraction follows the Windows rules for names only where Windows runs.
#ifdef Q_OS_WIN
constexpr bool windows_rules = true;
#else
// Here the constant only picks which path a row expects. It does not switch the extractor, so both
// values describe behaviour the platform build must already show.
constexpr bool windows_rules = false;
#endif

// Keys ending in '/' become folders, the others files. The QVERIFY leaves only this helper when it
// fails, not the test that called it, so a caller that must not go on has to ask
// QTest::currentTestFailed().
void plant(const QString& folder, const Tree& tree) {
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        if (it.key().endsWith(u'/'))
            QVERIFY(QDir().mkpath(folder + '/' + it.key()));
        else
            write_file(folder + '/' + it.key(), it.value());
    }
}

// Short texts as they are; anything longer by size and digest, so that a
// difference stays readable.
QString shown_contents(const QByteArray& contents) {
    // Both sides of a comparison pass through here, so contents over 80 bytes are compared by
    // their size and the first 16 hex digits of the digest, not byte by byte.
    if (contents.size() <= 80)
        return QString::fromUtf8(contents);
    // An entry of 200000 bytes shows as "<200000 bytes, SHA-256 ...>" with 16 hex digits, which
    // stand for the first 8 bytes of the digest.
    return QStringLiteral("<%1 bytes, SHA-256 %2>")
        .arg(contents.size())
        .arg(QString::fromLatin1(
            QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex().left(16)));
}

// listing() and tree_lines() both build their file lines here. The comparison is one of plain
// text, so a format changed for one side alone would make every case with a file fail.
QString file_line(const QString& path, const QByteArray& contents) {
    return path + " = " + shown_contents(contents);
}

// One line per file, folder and link below root, hidden ones included (the
// temporary ".new-*.part" files among them), links not followed.
QStringList listing(const QString& root) {
    QStringList lines;
    // Without the Hidden and System filters, leftover dot files and dangling links would go
    // unseen, and a case could pass with them still on disk. The iterator descends into folders
    // but is not told to follow links.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        const std::filesystem::path native = QFileInfo(path).filesystemFilePath();
        // The link test comes first because is_directory follows links: a link to a folder would
        // otherwise be listed as a plain folder, and its target would never show.
        if (std::filesystem::is_symlink(native))
            lines.append(relative + " -> " +
                         QString::fromStdString(std::filesystem::read_symlink(native).string()));
        else if (std::filesystem::is_directory(native))
            lines.append(relative + '/');
        else
            lines.append(file_line(relative, read_file(path)));
    }
    // The iterator promises no order, while check_sandbox compares whole lists, so both sides are
    // sorted.
    lines.sort();
    return lines;
}

// The lines listing() gives for tree placed at prefix, its implied folders included.
QStringList tree_lines(const Tree& tree, const QString& prefix) {
    QStringList lines;
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        const QString path = prefix + it.key();
        // Adds each folder above the path. The loop ends at a slash that is the last character, so
        // a folder key such as "made/" is not added here but by the append after the loop.
        for (qsizetype slash = path.indexOf(u'/'); slash >= 0 && slash + 1 < path.size();
             slash = path.indexOf(u'/', slash + 1))
            lines.append(path.left(slash + 1));
        lines.append(path.endsWith(u'/') ? path : file_line(path, it.value()));
    }
    // Files in the same folder each add the folders above them, while listing() names a folder
    // once.
    lines.removeDuplicates();
    lines.sort();
    return lines;
}

// Serves the failure message alone. A file whose contents changed appears twice, as an unexpected
// line with the new contents and a missing line with the expected ones.
QString difference(const QStringList& actual, const QStringList& expected) {
    QStringList lines;
    for (const QString& line : actual)
        if (!expected.contains(line))
            lines.append("unexpected: " + line);
    for (const QString& line : expected)
        if (!actual.contains(line))
            lines.append("missing: " + line);
    return lines.join(u'\n');
}

// The writer is captured by value: rows pass temporaries, and the closure runs much later, in the
// test slot. A captured reference would dangle by then.
ArchiveWriter raw(const RawZipWriter& writer) {
    return [writer](const QString& path) { writer.write(path); };
}

// The counterpart of raw() for archives written through libzip. What libzip will not write, such
// as a name used twice, has to come from RawZipWriter or from patching the finished file.
ArchiveWriter built(const ZipBuilder& builder) {
    return [builder](const QString& path) { builder.write(path); };
}

// The contents are "payload" in each such archive, and the expected trees of the calling rows
// repeat that text.
ArchiveWriter one_file(const QByteArray& name) {
    return raw(RawZipWriter().add(RawZipEntry(name, "payload")));
}

// The entry between two good ones, so that the outcome shows how far the
// extraction went.
RawZipWriter between_good_entries(const RawZipEntry& entry) {
    return RawZipWriter()
        .add(RawZipEntry("before.txt", "before"))
        .add(entry)
        .add(RawZipEntry("after.txt", "after"));
}

// What stays behind when the middle entry of between_good_entries fails: the entry ahead of it has
// been written and is kept, and the one after it is not.
const Tree only_before{{"before.txt", "before"}};

// The failure an archive must give: its kind, and the entry it names (none
// when it concerns the archive as a whole).
struct ExpectedFailure {
    // Compared for equality in check_extraction, so a failure of a neighbouring kind does not
    // pass.
    base::FailureKind kind;
    // The name as the archive records it, not the cleaned path: "../.." or "conflict/", with its
    // trailing slash.
    QString entry;
};

// Columns: the archive, what the destination holds before, what it holds
// after, and whether it fails, with what failure.
void add_columns() {
    // The order of these columns must match the chains of << in add_success and add_failure, and a
    // `_data` slot has to call this before it adds its first row. QTest checks each value against
    // the type of its column.
    QTest::addColumn<ArchiveWriter>("write_archive");
    QTest::addColumn<Tree>("before");
    QTest::addColumn<Tree>("after");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<base::FailureKind>("failure_kind");
    QTest::addColumn<QString>("failure_entry");
}

// The default for the old tree is an empty destination. The order of the arguments is not that of
// the columns: the expected tree comes before the old one here, and after it in the row.
void add_success(const char* name, const ArchiveWriter& write, const Tree& after,
                 const Tree& before = {}) {
    // Every column needs a value, so a successful row carries a kind and an empty entry name that
    // check_extraction does not look at while `fails` is false.
    QTest::newRow(name) << write << before << after << false
                        << base::FailureKind::archive_unreadable << QString();
}

// The expected tree is given for failures too: entries ahead of the failing one may already be on
// disk and are not rolled back, and what stood there before must come through.
void add_failure(const char* name, const ArchiveWriter& write, const Tree& after,
                 const ExpectedFailure& failure, const Tree& before = {}) {
    QTest::newRow(name) << write << before << after << true << failure.kind << failure.entry;
}

// Decodes the name as UTF-8, so it suits only names whose stored bytes are valid UTF-8. For names
// in another encoding the expected text would have to be spelled out.
ExpectedFailure of_entry(base::FailureKind kind, const QByteArray& name) {
    return {kind, QString::fromUtf8(name)};
}

// The entry name stays null. It compares equal to an empty one, as QString treats null and empty
// strings as equal.
ExpectedFailure of_archive(base::FailureKind kind) {
    return {kind, {}};
}

// Keeps the order paths_within gives, and callers compare against sorted lists. Folders are left
// out, so a test that must notice a stray empty folder needs paths_within or listing() instead.
QStringList files_below(const QString& root) {
    QStringList files;
    for (const QString& path : paths_within(root))
        if (QFileInfo(root + '/' + path).isFile())
            files.append(path);
    return files;
}

// Enough entries that every thread gets many runs of them, so that entries
// far apart in the archive are written at the same time.
constexpr int filler_count = 1000;
// Where the entries of a test stand among them.
constexpr int earlier = 300;
// Both positions have to stay below filler_count, since write_amid_fillers places entries only at
// positions it visits. The positions right after them, 301 and 701, must remain fillers, because a
// test looks for one of them to see whether the extraction went on.
constexpr int later = 700;

// Position 7 gives "filler/0007.txt". Four digits cover all positions below filler_count, so order
// by name is also order in the archive.
QByteArray filler_name(int position) {
    return "filler/" + QByteArray::number(position).rightJustified(4, '0') + ".txt";
}

// The position is part of the contents, so a file filled with the data of another entry would
// show.
QByteArray filler_contents(int position) {
    return "filler " + QByteArray::number(position);
}

using EntryAdder = std::function<void(ZipBuilder&)>;

// filler_count small files, with the given entries in place of some of them;
// then the stored bytes of each damaged contents are flipped.
void write_amid_fillers(const QString& path, const std::map<int, EntryAdder>& placed,
                        const QList<QByteArray>& damaged = {}) {
    // A placed entry takes the position of a filler instead of shifting the rest, so the archive
    // keeps 1000 entries and filler_name(300) does not exist when something is placed at 300.
    ZipBuilder builder;
    for (int position = 0; position < filler_count; ++position) {
        const auto entry = placed.find(position);
        if (entry != placed.end())
            entry->second(builder);
        else
            builder.file(filler_name(position), filler_contents(position));
    }
    // The damage comes after writing, so the CRC in the archive is still that of the sound
    // contents. It is found by searching for the contents, which works only for entries stored
    // uncompressed, hence stored_file for all entries to be damaged.
    builder.write(path);
    for (const QByteArray& contents : damaged)
        corrupt_stored_contents(path, contents);
}

// Stored rather than deflated, so that the contents appear in the archive byte for byte and
// corrupt_stored_contents can find them. The captures are copies, since the closure runs only when
// the archive is written.
EntryAdder stored_file(const QByteArray& name, const QByteArray& contents) {
    return [=](ZipBuilder& builder) { builder.file(name, contents, ZipBuilder::Method::store); };
}

// The contents are made from the name, so files placed by this helper differ from each other and
// from the fillers.
EntryAdder file(const QByteArray& name) {
    return [=](ZipBuilder& builder) { builder.file(name, "contents of " + name); };
}

EntryAdder folder(const QByteArray& name) {
    return [=](ZipBuilder& builder) { builder.folder(name); };
}

} // namespace

// Slots ending in `_data` supply the rows for the slot of the same name and do not run as tests.
// Those whose body is just check_extraction() differ in their rows alone. To add such a case, add
// a row; to add a group, declare both slots and start the `_data` one with add_columns().
class TestZipExtract : public QObject {
    Q_OBJECT

private slots:
    // The cases checked in the sandbox start from a fresh one; the others make
    // their own temporary folders.
    void init();

    void clean_entry_name_data();
    void clean_entry_name();
    void extracts_tree_into_existing_destination();
    void hostile_names_stay_inside_destination_data();
    void hostile_names_stay_inside_destination();
    void later_entry_with_same_path_wins();
    void later_copies_win_across_a_large_archive();
    void symlink_entry_becomes_regular_file();
    void replaces_what_stands_at_the_target();
    void accepts_archives_that_strict_checks_refuse_data();
    void accepts_archives_that_strict_checks_refuse();
    void failure_names_entry_and_keeps_destination_data();
    void failure_names_entry_and_keeps_destination();
    void reports_the_first_failure_in_archive_order_data();
    void reports_the_first_failure_in_archive_order();
    void progress_counts_up_to_the_total();

    void climbing_and_rooted_names_data();
    void climbing_and_rooted_names() { check_extraction(); }
    void folder_entries_data();
    void folder_entries() { check_extraction(); }
    void names_left_empty_data();
    void names_left_empty() { check_extraction(); }
    void names_the_file_system_refuses_data();
    void names_the_file_system_refuses() { check_extraction(); }
    void entries_on_the_same_path_data();
    void entries_on_the_same_path() { check_extraction(); }
    void symbolic_link_entries_data();
    void symbolic_link_entries() { check_extraction(); }
    void methods_and_records_data();
    void methods_and_records() { check_extraction(); }
    void name_encodings_data();
    void name_encodings() { check_extraction(); }
    void damaged_and_unreadable_entries_data();
    void damaged_and_unreadable_entries() { check_extraction(); }
    void bombs_and_lying_sizes_data();
    void bombs_and_lying_sizes() { check_extraction(); }
    void archives_real_tools_write_data();
    void archives_real_tools_write() { check_extraction(); }
    void overlap_names_both_entries();
#ifdef Q_OS_WIN
    void names_in_the_oem_code_page_data();
    void names_in_the_oem_code_page();
#endif
    void more_than_65535_entries();

private:
    // Has no trailing slash, so the helpers below put one in between. init() removes and remakes
    // the folder under the same path, so paths built from it stay valid from one case to the next.
    QString sandbox() const {
        return sandbox_.path();
    }
    QString sandbox_archive() const {
        return sandbox() + '/' + archive_in_sandbox;
    }
    // Ends in '/', as destination_in_sandbox does. Callers that add another '/' get a doubled one,
    // which file systems read as one.
    QString sandbox_destination() const {
        return sandbox() + '/' + destination_in_sandbox;
    }
    // An absolute name inside the sandbox, and where cleaning puts it below
    // the destination: the same path without its root, '/' or a drive and '/'.
    QByteArray in_sandbox(const QString& path) const {
        // The path must begin with '/'. With the sandbox at "/tmp/t", "/victim.txt" gives the
        // entry name "/tmp/t/victim.txt", which points at a real victim if it is used uncleaned.
        return (sandbox() + path).toUtf8();
    }
    QString below_destination(const QString& path) const {
        // Cuts up to and including the first '/': "/tmp/t" becomes "tmp/t", and "C:/Temp/t"
        // becomes "Temp/t".
        return sandbox().mid(sandbox().indexOf(u'/') + 1) + path;
    }
    // Where it lands after other text: its drive is then an ordinary component,
    // whose ':' Windows refuses.
    QString after_text_below_destination(const QString& path) const {
        // With the sandbox at "C:/Temp/t", "/victim.txt" gives "C_/Temp/t/victim.txt". Off Windows
        // there is no drive to keep, and both helpers agree.
        return windows_rules ? sandbox().left(1) + "_/" + below_destination(path)
                             : below_destination(path);
    }

    // Reads the columns by name, so it can only serve slots whose data function called
    // add_columns().
    void check_extraction();
    void check_sandbox(const Tree& destination_tree, const QByteArray& archive_bytes);

    // One folder for all cases, not one per case: what a case leaves in it is cleared by the next
    // init(), and the last remains go when the test object is destroyed.
    QTemporaryDir sandbox_;
};

// Each row gives one raw name and the result expected under either set of rules. The rules are an
// argument of clean_entry_name, so both readings are checked on every platform. Results use '\\'
// between components whichever separator the name used.
void TestZipExtract::clean_entry_name_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("linux_reading");
    QTest::addColumn<QString>("windows_reading");

    QTest::newRow("plain path") << "config/mod.toml"
                                << "config\\mod.toml"
                                << "config\\mod.toml";
    QTest::newRow("backslashes") << "config\\sub\\mod.toml"
                                 << "config\\sub\\mod.toml"
                                 << "config\\sub\\mod.toml";
    QTest::newRow("mixed separators") << "a/b\\c"
                                      << "a\\b\\c"
                                      << "a\\b\\c";
    // The trailing separator is dropped, so the cleaned path alone no longer tells a folder entry
    // from a file entry.
    QTest::newRow("folder entry") << "config/"
                                  << "config"
                                  << "config";
    QTest::newRow("leading slash") << "/etc/passwd"
                                   << "etc\\passwd"
                                   << "etc\\passwd";
    QTest::newRow("three leading separators") << "\\\\\\x"
                                              << "x"
                                              << "x";
    QTest::newRow("empty and dot components") << "a//./b/."
                                              << "a\\b"
                                              << "a\\b";
    QTest::newRow("parents first") << "../../x"
                                   << "x"
                                   << "x";
    QTest::newRow("parents with backslashes") << "..\\..\\x"
                                              << "x"
                                              << "x";
    // Parents are dropped, not resolved: "a" stays although a ".." follows it. Resolving would
    // need a rule for climbing above the top, and dropping needs none.
    QTest::newRow("parents inside") << "a/../../b"
                                    << "a\\b"
                                    << "a\\b";
    QTest::newRow("drive, absolute") << "C:\\Windows\\x"
                                     << "Windows\\x"
                                     << "Windows\\x";
    // "C:x" names a file relative to the current folder of drive C, so the drive has to go even
    // though no separator follows it.
    QTest::newRow("drive, relative") << "C:x"
                                     << "x"
                                     << "x";
    QTest::newRow("drive, slash") << "c:/x"
                                  << "x"
                                  << "x";
    // Nothing is left, and the result is an empty string rather than an error. Whoever uses the
    // result has to treat empty as having no usable name.
    QTest::newRow("drive only") << "C:"
                                << ""
                                << "";
    // Only the first "C:" is a drive. The second colon belongs to the name: the Linux reading
    // keeps it, and the Windows reading turns it into '_'.
    QTest::newRow("colon after the drive") << "C:a:b"
                                           << "a:b"
                                           << "a_b";
    // Server and share are the root of such a path, so both go together, leaving what lies below
    // the share.
    QTest::newRow("share") << "\\\\server\\share\\x"
                           << "x"
                           << "x";
    QTest::newRow("share with slashes") << "//server/share/x"
                                        << "x"
                                        << "x";
    QTest::newRow("share only") << "\\\\server\\share"
                                << ""
                                << "";
    // Two separators and a single name make no share, so only the leading separators go and
    // "server" remains an ordinary name.
    QTest::newRow("server without share") << "\\\\server"
                                          << "server"
                                          << "server";
    QTest::newRow("only dots") << "./.."
                               << ""
                               << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    // Each of the seven reserved characters becomes one '_', so the length of the component does
    // not change. The Linux reading leaves them as they are.
    QTest::newRow("reserved characters") << "a<b>c|d\"e?f*g:h/x"
                                         << "a<b>c|d\"e?f*g:h\\x"
                                         << "a_b_c_d_e_f_g_h\\x";
    // Windows drops dots and blanks at the end of a component when it opens a path. Removing them
    // beforehand makes the cleaned name the one that really appears on disk.
    QTest::newRow("trailing dots and blanks") << "name. . /file.txt. "
                                              << "name. . \\file.txt. "
                                              << "name\\file.txt";
    // Under the Windows rules "... " and " ." consist only of what is stripped from the end, so
    // they vanish like empty components. The Linux reading keeps both as real names.
    QTest::newRow("components of dots and blanks") << "... / ./x"
                                                   << "... \\ .\\x"
                                                   << "x";
    QTest::newRow("leading blanks kept") << " a/ b"
                                         << " a\\ b"
                                         << " a\\ b";
    QTest::newRow("non-ASCII") << "résumé/naïve.txt"
                               << "résumé\\naïve.txt"
                               << "résumé\\naïve.txt";
    // The Windows rules alone: these rows leave the Linux reading null.
    QTest::newRow("reserved characters in a file name")
        << "mods/a<b>c|d\"e?f*g:h.jar" << QString() << "mods\\a_b_c_d_e_f_g_h.jar";
    // On NTFS a colon would send the data into a hidden stream of x.jar. With '_' in its place it
    // becomes an ordinary file that can be seen.
    QTest::newRow("alternate data stream")
        << "mods/x.jar:Zone.Identifier" << QString() << "mods\\x.jar_Zone.Identifier";
    QTest::newRow("stream type") << "x.jar::$DATA" << QString() << "x.jar__$DATA";
    QTest::newRow("colon second in a later component") << "a/b:c" << QString() << "a\\b_c";
    // A component made only of reserved characters still leaves a usable name, unlike one made
    // only of dots and blanks.
    QTest::newRow("only reserved characters") << "?/*" << QString() << "_\\_";
    QTest::newRow("trailing dot") << "file.txt." << QString() << "file.txt";
    QTest::newRow("trailing dots and blanks, dots between")
        << "dir. . /file.txt .. " << QString() << "dir\\file.txt";
    QTest::newRow("reserved character, then a trailing dot") << "a?." << QString() << "a_";
    QTest::newRow("components of dots and blanks among others")
        << "a/ /.../. ./b" << QString() << "a\\b";
    QTest::newRow("leading dots and blanks kept")
        << " x/.hidden/..x" << QString() << " x\\.hidden\\..x";
    QTest::newRow("nothing left") << " . /.../ " << QString() << "";
    // ".. " is not equal to "..", but it would act as a parent once Windows dropped the blank. The
    // blank has to go before the component is judged, or the climb would get through.
    QTest::newRow("parents spelled with a blank") << ".. /.. /x" << QString() << "x";
    // The long-path prefix and the drive after it are both removed, and the rest is cleaned like
    // any other name.
    QTest::newRow("long-path prefix") << "\\\\?\\C:\\a*b" << QString() << "a_b";
    QTest::newRow("share, then reserved characters")
        << "\\\\srv\\share\\a|b\\c." << QString() << "a_b\\c";
    // Three control characters, 0x01, tab and 0x1F, each become '_', even at the end of a
    // component, where a blank would have been dropped.
    QTest::newRow("control characters")
        << QStringLiteral("a\u0001b/c\td\u001f") << QString() << "a_b\\c_d_";
    // A device name opens the device whatever folder it stands in, so each such component gets a
    // '_' in front. Letter case does not matter for the match and is kept in the result.
    QTest::newRow("device names, any case")
        << "CON/prn/Aux/nul/com1/LPT9/conin$/CONOUT$" << QString()
        << "_CON\\_prn\\_Aux\\_nul\\_com1\\_LPT9\\_conin$\\_CONOUT$";
    // What counts is the part before the first dot: "NUL.tar.gz" is still the device NUL. In "lpt1
    // .jar" the blank before the dot is ignored for the match but stays in the result.
    QTest::newRow("device names with an extension")
        << "mods/con.txt/NUL.tar.gz/lpt1 .jar" << QString()
        << "mods\\_con.txt\\_NUL.tar.gz\\_lpt1 .jar";
    // Trailing dots and blanks are gone by the time the name is matched, so "aux." and "COM3 " are
    // recognised as well.
    QTest::newRow("device names with a trailing dot") << "aux./COM3 " << QString() << "_aux\\_COM3";
    // Windows takes the superscript digits for port numbers too, so COM¹ and LPT³ are device
    // names.
    QTest::newRow("superscript port numbers")
        << QStringLiteral("COM\u00B9/lpt\u00B3.x") << QString()
        << QStringLiteral("_COM\u00B9\\_lpt\u00B3.x");
    // Names that only look like devices stay as they are: port numbers 10 and 0, "com" without a
    // number, a device name used as an extension, and longer words.
    QTest::newRow("near device names kept")
        << "CONSOLE/COM10/LPT0/com/nul_/x.con/CON_x" << QString()
        << "CONSOLE\\COM10\\LPT0\\com\\nul_\\x.con\\CON_x";
}

void TestZipExtract::clean_entry_name() {
    QFETCH(QString, name);
    QFETCH(QString, linux_reading);
    QFETCH(QString, windows_reading);
    // Null means the row has no Linux reading, while an empty string is an expectation. Testing
    // isEmpty() here would silently skip rows such as "drive only", which expect exactly "".
    if (!linux_reading.isNull())
        QCOMPARE(zip::clean_entry_name(name, false), linux_reading);
    QCOMPARE(zip::clean_entry_name(name, true), windows_reading);
}

void TestZipExtract::extracts_tree_into_existing_destination() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString archive = root.filePath("pack.zip");
    const QString destination = root.filePath("Pack");
    // 3 MiB and 4 bytes: the last read is a short one, so a reader that handles only full buffers
    // would lose the tail.
    const QByteArray jar = random_bytes(3 * 1024 * 1024 + 4); // more than one read
    // The last two folder entries clean to nothing and must add nothing to the tree. "mods/" has
    // no entry of its own, so its folder has to come from the path of the file in it.
    ZipBuilder()
        .folder("config/")
        .file("config/mod.toml", "new = true\n")
        .file("mods/big.jar", jar) // no folder entry for mods/
        .folder("empty/")
        .file("a/b/c/deep.txt", "deep")
        .folder("../")
        .folder("./")
        .write(archive);
    // The old file is longer than the new one, so writing over it without cutting it to size would
    // leave the old tail behind.
    write_file(destination + "/config/mod.toml", "old = true, and longer than the new one\n");
    // Not in the archive: extraction merges into the destination and must leave files it does not
    // know alone.
    write_file(destination + "/saves/world.dat", "kept");
    // Two seconds back, so that a file system with coarse time stamps cannot date a new file
    // before this moment.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);

    QVERIFY(zip::extract_all(archive, destination));

    // Lists the whole root and not just the destination, so anything the "../" entry made beside
    // Pack would show, as would a leftover temporary file.
    QCOMPARE(paths_within(root.path()),
             QStringList({"Pack", "Pack/a", "Pack/a/b", "Pack/a/b/c", "Pack/a/b/c/deep.txt",
                          "Pack/config", "Pack/config/mod.toml", "Pack/empty", "Pack/mods",
                          "Pack/mods/big.jar", "Pack/saves", "Pack/saves/world.dat", "pack.zip"}));
    QCOMPARE(read_file(destination + "/config/mod.toml"), QByteArray("new = true\n"));
    QCOMPARE(read_file(destination + "/mods/big.jar"), jar);
    QCOMPARE(read_file(destination + "/a/b/c/deep.txt"), QByteArray("deep"));
    QCOMPARE(read_file(destination + "/saves/world.dat"), QByteArray("kept"));
    // An extracted file must carry a time from around the extraction or later, not that of the
    // file it replaced.
    QVERIFY(QFileInfo(destination + "/config/mod.toml").lastModified() >= before);
    QVERIFY(QFileInfo(destination + "/mods/big.jar").lastModified() >= before);
}

// {root} stands for the temporary root folder: absolute in entry names, and
// without its root ('/', or a drive and '/') in the expected path below the
// destination. After other text, the root's drive is an ordinary component,
// whose ':' Windows refuses: {drive} stands for what it becomes there.
void TestZipExtract::hostile_names_stay_inside_destination_data() {
    QTest::addColumn<QByteArray>("entry_name");
    QTest::addColumn<QString>("expected_path");

    QTest::newRow("parents") << QByteArray("../../../escaped.txt") << "escaped.txt";
    QTest::newRow("parents with backslashes")
        << QByteArray("..\\..\\..\\escaped.txt") << "escaped.txt";
    // The name goes down one folder and up four, which is three net. Dropping the parents leaves
    // "sub" in place.
    QTest::newRow("parents inside")
        << QByteArray("sub/../../../../escaped.txt") << "sub/escaped.txt";
    QTest::newRow("absolute path") << QByteArray("{root}/escaped.txt") << "{root}/escaped.txt";
    QTest::newRow("share") << QByteArray("\\\\server\\share\\escaped.txt") << "escaped.txt";
    QTest::newRow("drive, absolute") << QByteArray("C:\\escaped.txt") << "escaped.txt";
    QTest::newRow("drive, relative") << QByteArray("C:escaped.txt") << "escaped.txt";
    // The drive has to be removed before the name is split, or "C:.." would pass as an ordinary
    // component and hide the first parent.
    QTest::newRow("drive then parents") << QByteArray("C:..\\..\\..\\escaped.txt") << "escaped.txt";
    QTest::newRow("drive then absolute path")
        << QByteArray("C:{root}/escaped.txt") << "{drive}{root}/escaped.txt";
}

void TestZipExtract::hostile_names_stay_inside_destination() {
    QFETCH(QByteArray, entry_name);
    QFETCH(QString, expected_path);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Deep enough that three parents still land inside the root, where they show.
    const QString destination = root.filePath("one/two/three/Pack");
    // Three parents from one/two/three/Pack lead to one/escaped.txt, which is still below the root
    // and so gets listed.
    QVERIFY(QDir().mkpath(destination));
    const QString archive = root.filePath("pack.zip");
    // The root is known only once its folder exists, so the rows carry a placeholder that is
    // filled in here. QFETCH makes a local copy, and the table itself stays unchanged.
    entry_name.replace("{root}", root.path().toUtf8());
#ifdef Q_OS_WIN
    const QString drive = root.path().left(1) + "_/";
#else
    const QString drive;
#endif
    expected_path.replace("{drive}", drive)
        .replace("{root}", root.path().mid(root.path().indexOf(u'/') + 1));
    ZipBuilder().file(entry_name, "payload").write(archive);

    QVERIFY(zip::extract_all(archive, destination));

    // Exactly two files may exist below the root. An escaped payload would show up as another
    // path, whether or not a copy also landed in the destination.
    QCOMPARE(files_below(root.path()),
             QStringList({"one/two/three/Pack/" + expected_path, "pack.zip"}));
    QCOMPARE(read_file(destination + '/' + expected_path), QByteArray("payload"));
}

void TestZipExtract::later_entry_with_same_path_wins() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString archive = root.filePath("pack.zip");
    const QString destination = root.filePath("Pack");
    QVERIFY(QDir().mkpath(destination));
    // The first copies are the longer ones, so remains of them under a shorter second copy would
    // show. "./cleaned.txt" needs no renaming afterwards: libzip sees two different names, and
    // only cleaning makes them one.
    ZipBuilder()
        .file("same.txt", "first copy, the longer one")
        .file("samE.txt", "second") // renamed below: libzip will not write a name twice
        .file("cleaned.txt", "first copy, the longer one")
        .file("./cleaned.txt", "second")
        .write(archive);
    // The two names have the same length. Any other length would shift the bytes after them and
    // break the offsets and name lengths the archive records.
    replace_bytes(archive, "samE.txt", "same.txt");

    QVERIFY(zip::extract_all(archive, destination));

    QCOMPARE(paths_within(destination), QStringList({"cleaned.txt", "same.txt"}));
    QCOMPARE(read_file(destination + "/same.txt"), QByteArray("second"));
    QCOMPARE(read_file(destination + "/cleaned.txt"), QByteArray("second"));
}

// Names that differ only by leading "./" are stored apart and cleaned to one
// path; the copies of each path lie about a hundred entries apart, and later
// copies are as often shorter as longer. Large entries are handed out first,
// largest first: the two copies of each jar, the later one a little smaller,
// start together, and the later one would finish first.
void TestZipExtract::later_copies_win_across_a_large_archive() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString archive = root.filePath("pack.zip");
    const QString destination = root.filePath("Pack");
    QVERIFY(QDir().mkpath(destination));
    // A path comes back only when position % 7 and position % 97 both do, which is after 679
    // entries: positions 3 and 682 both give config/3/file-3.toml. The first 321 positions
    // therefore have a later copy among the 1000.
    constexpr int path_count = 97;
    ZipBuilder builder;
    std::map<QString, QByteArray> expected;
    const auto add = [&](const QByteArray& path, int copy, const QByteArray& contents,
                         ZipBuilder::Method method = ZipBuilder::Method::deflate) {
        // The copy number sets how many "./" stand in front, so each copy gets a name of its own
        // for libzip. Position 3 gets none and position 682 gets seven, yet both clean to the same
        // path.
        builder.file(QByteArray("./").repeated(copy) + path, contents, method);
        // A later call overwrites the earlier value, so the map ends up holding what the last copy
        // in the archive contains.
        expected[QString::fromUtf8(path)] = contents;
    };
    constexpr int jar_count = 3;
    const auto jar_name = [](int jar) { return "mods/jar-" + QByteArray::number(jar) + ".jar"; };
    const auto jar_size = [](int jar, int copy) {
        // The first copies are 4, 3 and 2 MiB, and the second ones are each 100 KiB smaller. Each
        // pair thus stays together when entries are ordered by size.
        return (4 - jar) * 1024 * 1024 - copy * 100 * 1024;
    };
    for (int jar = 0; jar < jar_count; ++jar)
        add(jar_name(jar), 0, random_bytes(jar_size(jar, 0), jar), ZipBuilder::Method::store);
    // The small entries stand between the two rounds of jars, so the copies of a jar are about
    // 1000 entries apart in the archive.
    for (int position = 0; position < filler_count; ++position) {
        const QByteArray path = "config/" + QByteArray::number(position % 7) + "/file-" +
                                QByteArray::number(position % path_count) + ".toml";
        // The position opens the text, so no two copies are equal and a surviving earlier one is
        // recognised. The padding varies the length: position 3 gets 3 * 7919 % 500 = 257 times
        // 'x'.
        const QByteArray contents =
            "copy " + QByteArray::number(position) + ' ' + QByteArray((position * 7919) % 500, 'x');
        add(path, position / path_count, contents);
    }
    // The second argument runs from 3 to 5 here and from 0 to 2 in the first round, so the six jar
    // contents all differ.
    for (int jar = 0; jar < jar_count; ++jar)
        add(jar_name(jar), 1, random_bytes(jar_size(jar, 1), jar + jar_count),
            ZipBuilder::Method::store);
    builder.write(archive);

    QVERIFY(zip::extract_all(archive, destination));

    QStringList expected_files;
    for (const auto& [path, contents] : expected)
        expected_files.append(path);
    // The map hands out its paths sorted, which has to match the order of files_below.
    QCOMPARE(files_below(destination), expected_files);
    for (const auto& [path, contents] : expected)
        QVERIFY2(read_file(destination + '/' + path) == contents, qPrintable(path));
}

void TestZipExtract::symlink_entry_becomes_regular_file() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString archive = root.filePath("pack.zip");
    const QString destination = root.filePath("Pack");
    QVERIFY(QDir().mkpath(destination));
    ZipBuilder().symlink("link", "../outside/target.txt").write(archive);

    QVERIFY(zip::extract_all(archive, destination));

    const QFileInfo link(destination + "/link");
    // Checked before isFile(), which follows links and would also hold for a link to an existing
    // file.
    QVERIFY(!link.isSymLink());
    QVERIFY(link.isFile());
    QCOMPARE(read_file(link.filePath()), QByteArray("../outside/target.txt"));
}

// A link at the target is replaced, never written through; a name as long as
// the file system allows still leaves room for the temporary file; the new
// files get the permissions of any file the user creates.
void TestZipExtract::replaces_what_stands_at_the_target() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString archive = root.filePath("pack.zip");
    const QString destination = root.filePath("Pack");
    write_file(root.filePath("outside.txt"), "outside");
    QVERIFY(QDir().mkpath(destination));
    // Points at a file outside the destination. If the extraction opened the path for writing
    // instead of replacing it, the text would end up in outside.txt.
    QVERIFY(QFile::link(root.filePath("outside.txt"), destination + "/linked.txt"));
    // Made without the extractor, so it shows which permissions the user's settings give a new
    // file. Temporary files are often created with tighter ones, and those would be noticed in the
    // comparison below.
    write_file(destination + "/reference", "created the ordinary way");
    // 251 letters and ".txt" make 255, the usual limit for one name. A temporary name formed by
    // adding to the target's name would exceed it.
    const QString longest_name = QString(251, u'n') + ".txt";
    ZipBuilder()
        .file("linked.txt", "through no link")
        .file(longest_name.toUtf8(), "long")
        .write(archive);

    QVERIFY(zip::extract_all(archive, destination));

    QVERIFY(!QFileInfo(destination + "/linked.txt").isSymLink());
    QCOMPARE(read_file(destination + "/linked.txt"), QByteArray("through no link"));
    QCOMPARE(read_file(root.filePath("outside.txt")), QByteArray("outside"));
    QCOMPARE(read_file(destination + '/' + longest_name), QByteArray("long"));
    QCOMPARE(QFileInfo(destination + "/linked.txt").permissions(),
             QFileInfo(destination + "/reference").permissions());
    // Also shows that no temporary file is left beside the three.
    QCOMPARE(paths_within(destination), QStringList({"linked.txt", longest_name, "reference"}));
}

void TestZipExtract::accepts_archives_that_strict_checks_refuse_data() {
    // The test slot looks for the same file in each row, so every writer here has to start from
    // write_readme and change only the structure around it.
    QTest::addColumn<ArchiveWriter>("write_archive");

    const auto write_readme = [](const QString& path) {
        ZipBuilder().file("pack/readme.txt", "hello").write(path);
    };
    QTest::newRow("local headers as macOS Archive Utility writes them")
        << ArchiveWriter([write_readme](const QString& path) {
               write_readme(path);
               mark_local_headers_like_macos(path);
           });
    QTest::newRow("stray bytes after the end record")
        << ArchiveWriter([write_readme](const QString& path) {
               // The end record's comment length does not cover these seven bytes, so a reader
               // that expects the record to close the file exactly would refuse the archive. The
               // file object closes as the closure returns, so the bytes are on disk before the
               // extraction starts.
               write_readme(path);
               QFile file(path);
               QVERIFY(file.open(QIODevice::Append));
               QCOMPARE(file.write("padding"), 7);
           });
}

void TestZipExtract::accepts_archives_that_strict_checks_refuse() {
    QFETCH(ArchiveWriter, write_archive);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString archive = root.filePath("pack.zip");
    const QString destination = root.filePath("Pack");
    QVERIFY(QDir().mkpath(destination));
    write_archive(archive);

    QVERIFY(zip::extract_all(archive, destination));

    QCOMPARE(read_file(destination + "/pack/readme.txt"), QByteArray("hello"));
}

// Every failing entry aims at what the destination already holds: keep.txt
// and folder/inner.txt must come through unchanged, with nothing left beside them.
void TestZipExtract::failure_names_entry_and_keeps_destination_data() {
    // A table of its own rather than add_columns(): these rows also check the cause of the
    // failure, and all of them start from the same destination.
    QTest::addColumn<ArchiveWriter>("write_archive");
    QTest::addColumn<base::FailureKind>("kind");
    QTest::addColumn<base::Cause>("cause");
    // Empty where the failure concerns the archive as a whole.
    QTest::addColumn<QString>("entry");

    // Larger than one read, so the bad CRC only shows once much has been written.
    const QByteArray large = random_bytes(2 * 1024 * 1024);
    QTest::newRow("bad CRC") << ArchiveWriter([large](const QString& path) {
        // Stored, as corrupt_stored_contents searches the archive for these very bytes.
        ZipBuilder().file("keep.txt", large, ZipBuilder::Method::store).write(path);
        corrupt_stored_contents(path, large);
    }) << base::FailureKind::entry_crc_error
                             << base::Cause::other << "keep.txt";
    QTest::newRow("encrypted entry") << ArchiveWriter([](const QString& path) {
        // Sound apart from the encryption, so the refusal can only come from there.
        ZipBuilder().encrypted_file("keep.txt", "new contents").write(path);
    }) << base::FailureKind::entry_encrypted
                                     << base::Cause::other << "keep.txt";
    QTest::newRow("unsupported compression method") << ArchiveWriter([](const QString& path) {
        ZipBuilder().file("keep.txt", "new contents").write(path);
        set_compression_method(path, 6); // implode
    }) << base::FailureKind::entry_method_unsupported
                                                    << base::Cause::other << "keep.txt";
    QTest::newRow("size differs from the recorded one") << ArchiveWriter([](const QString& path) {
        // 13 bytes repeated 100 times make 1300, while the central directory is then made to claim
        // 100.
        ZipBuilder().file("keep.txt", QByteArray("new contents ").repeated(100)).write(path);
        set_central_uncompressed_size(path, 100);
    }) << base::FailureKind::entry_size_mismatch << base::Cause::other
                                                        << "keep.txt";
    // The failure gives the name as the archive has it, since the cleaned one is empty and would
    // tell the user nothing.
    QTest::newRow("file entry named only by parents") << ArchiveWriter([](const QString& path) {
        ZipBuilder().file("../..", "new contents").write(path);
    }) << base::FailureKind::entry_without_usable_name << base::Cause::other
                                                      << "../..";
    QTest::newRow("file entry named only by a drive") << ArchiveWriter([](const QString& path) {
        ZipBuilder().file("C:", "new contents").write(path);
    }) << base::FailureKind::entry_without_usable_name << base::Cause::other
                                                      << "C:";
    QTest::newRow("folder entry where a file is")
        << ArchiveWriter([](const QString& path) { ZipBuilder().folder("keep.txt/").write(path); })
        << base::FailureKind::file_in_the_way << base::Cause::other << "keep.txt/";
    // Here the obstacle is not the target but a folder the target needs: keep.txt would have to be
    // a folder to hold inner.txt.
    QTest::newRow("file entry below a file") << ArchiveWriter([](const QString& path) {
        ZipBuilder().file("keep.txt/inner.txt", "new contents").write(path);
    }) << base::FailureKind::file_in_the_way << base::Cause::other
                                             << "keep.txt/inner.txt";
    QTest::newRow("file entry where a folder is") << ArchiveWriter([](const QString& path) {
        ZipBuilder().file("folder", "new contents").write(path);
    }) << base::FailureKind::folder_in_the_way << base::Cause::other
                                                  << "folder";
    QTest::newRow("truncated archive") << ArchiveWriter([large](const QString& path) {
        ZipBuilder().file("keep.txt", large).write(path);
        // The central directory and the end record stand at the end of an archive, so cutting it
        // in half removes both and nothing marks it as a zip any more.
        QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2));
    }) << base::FailureKind::archive_unreadable
                                       << base::Cause::not_a_zip << QString();
    // A file of no bytes has a kind of its own and is not reported as one that is no zip.
    QTest::newRow("empty file") << ArchiveWriter([](const QString& path) { write_file(path, {}); })
                                << base::FailureKind::archive_empty << base::Cause::other
                                << QString();
    // The writer does nothing, so there is no file at the archive's path.
    QTest::newRow("missing archive")
        << ArchiveWriter([](const QString&) {}) << base::FailureKind::archive_unreadable
        << base::Cause::not_found << QString();
}

void TestZipExtract::failure_names_entry_and_keeps_destination() {
    QFETCH(ArchiveWriter, write_archive);
    QFETCH(base::FailureKind, kind);
    QFETCH(base::Cause, cause);
    QFETCH(QString, entry);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString archive = root.filePath("pack.zip");
    const QString destination = root.filePath("Pack");
    // These two files are what the rows aim at: a file in the way, a folder in the way, and old
    // contents that a failed write must not touch.
    write_file(destination + "/keep.txt", "old contents");
    write_file(destination + "/folder/inner.txt", "inner");
    // Taken before extraction and compared after it, so both a lost file and a leftover temporary
    // one would show. The archive lies beside the destination and does not appear in the list.
    const QStringList before = paths_within(destination);
    write_archive(archive);

    const std::optional<base::Failure> failure = extraction_failure(archive, destination);

    // Has to come before the comparisons, which read through the optional and must not do so when
    // it is empty.
    QVERIFY2(failure, "the extraction did not fail");
    QCOMPARE(failure->kind, kind);
    QCOMPARE(failure->cause, cause);
    QCOMPARE(failure->archive, archive);
    QCOMPARE(failure->entry, entry);
    QCOMPARE(paths_within(destination), before);
    QCOMPARE(read_file(destination + "/keep.txt"), QByteArray("old contents"));
    QCOMPARE(read_file(destination + "/folder/inner.txt"), QByteArray("inner"));
}

// A pass in archive order stops at its first failing entry; so must the
// extraction, whichever entry fails first in time. Damage is found only as an
// entry is written, names and conflicts before anything is written; both kinds
// are placed before and after each other.
void TestZipExtract::reports_the_first_failure_in_archive_order_data() {
    QTest::addColumn<ArchiveWriter>("write_archive");
    QTest::addColumn<int>("failing_position");
    QTest::addColumn<QString>("failing_entry");
    QTest::addColumn<base::FailureKind>("kind");
    // True means that entries past the failing one may have been written, not that they must be.
    // The test only checks the case of false.
    QTest::addColumn<bool>("later_entries_written");

    // The three contents differ because damage is placed by searching for the contents: with two
    // equal ones, a search meant for one entry could hit the other.
    const QByteArray small = random_bytes(20 * 1024, 3);
    const QByteArray large = random_bytes(2 * 1024 * 1024, 4);
    const QByteArray other_small = random_bytes(20 * 1024, 5);
    // Both entries fail, and either may do so first, depending on the threads. The one at position
    // 300 must be reported in either case.
    QTest::newRow("damaged entry before another") << ArchiveWriter([=](const QString& path) {
        write_amid_fillers(path,
                           {{earlier, stored_file("damaged-earlier", small)},
                            {later, stored_file("damaged-later", other_small)}},
                           {small, other_small});
    }) << earlier << "damaged-earlier" << base::FailureKind::entry_crc_error
                                                  << true;
    // The large one is handed out first and fails first.
    QTest::newRow("small damaged entry before a large one")
        << ArchiveWriter([=](const QString& path) {
               write_amid_fillers(path,
                                  {{earlier, stored_file("damaged-earlier", small)},
                                   {later, stored_file("damaged-later", large)}},
                                  {small, large});
           })
        << earlier << "damaged-earlier" << base::FailureKind::entry_crc_error << true;
    // The first copy would be replaced in the end, yet its damage still counts: a pass in archive
    // order would have met it before reaching the second copy.
    QTest::newRow("damaged copy that a later one replaces")
        << ArchiveWriter([=](const QString& path) {
               write_amid_fillers(path,
                                  {{earlier, stored_file("copy.bin", large)},
                                   {later, stored_file("./copy.bin", other_small)}},
                                  {large});
           })
        << earlier << "copy.bin" << base::FailureKind::entry_crc_error << true;
    // The unusable name is known before anything is written and the damage only afterwards. The
    // early finding must wait, since the damaged entry stands ahead of it.
    QTest::newRow("damaged entry before an unusable name")
        << ArchiveWriter([=](const QString& path) {
               write_amid_fillers(
                   path, {{earlier, stored_file("damaged-earlier", small)}, {later, file("../..")}},
                   {small});
           })
        << earlier << "damaged-earlier" << base::FailureKind::entry_crc_error << true;
    // The other way round, the name fails first in the archive too. Nothing past it is written, so
    // the damage at 700 is never met.
    QTest::newRow("unusable name before a damaged entry")
        << ArchiveWriter([=](const QString& path) {
               write_amid_fillers(
                   path, {{earlier, file("../..")}, {later, stored_file("damaged-later", small)}},
                   {small});
           })
        << earlier << "../.." << base::FailureKind::entry_without_usable_name << false;
    // Neither entry is wrong by itself: the conflict belongs to the second one, so the failure is
    // placed at 700 and all fillers ahead of it must be there.
    QTest::newRow("file, then a folder of its name") << ArchiveWriter([](const QString& path) {
        write_amid_fillers(path, {{earlier, file("conflict")}, {later, folder("conflict/")}});
    }) << later << "conflict/" << base::FailureKind::file_in_the_way
                                                     << false;
    QTest::newRow("folder, then a file of its name") << ArchiveWriter([](const QString& path) {
        write_amid_fillers(path, {{earlier, folder("conflict/")}, {later, file("conflict")}});
    }) << later << "conflict" << base::FailureKind::folder_in_the_way
                                                     << false;
    QTest::newRow("file, then a file below it") << ArchiveWriter([](const QString& path) {
        write_amid_fillers(path,
                           {{earlier, file("conflict")}, {later, file("conflict/inner.txt")}});
    }) << later << "conflict/inner.txt" << base::FailureKind::file_in_the_way
                                                << false;
    // The folder has no entry of its own and exists only because a file lies below it. It must
    // count in the conflict all the same.
    QTest::newRow("file below a folder, then a file of the folder's name")
        << ArchiveWriter([](const QString& path) {
               write_amid_fillers(
                   path, {{earlier, file("conflict/inner.txt")}, {later, file("conflict")}});
           })
        << later << "conflict" << base::FailureKind::folder_in_the_way << false;
}

void TestZipExtract::reports_the_first_failure_in_archive_order() {
    QFETCH(ArchiveWriter, write_archive);
    QFETCH(int, failing_position);
    QFETCH(QString, failing_entry);
    QFETCH(base::FailureKind, kind);
    QFETCH(bool, later_entries_written);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString archive = root.filePath("pack.zip");
    const QString destination = root.filePath("Pack");
    QVERIFY(QDir().mkpath(destination));
    write_archive(archive);

    const std::optional<base::Failure> failure = extraction_failure(archive, destination);

    QVERIFY2(failure, "the extraction did not fail");
    QCOMPARE(failure->entry, failing_entry);
    QCOMPARE(failure->kind, kind);
    // Stopping at the failure must not lose what stands before it: each filler ahead of that
    // position has to be complete. Position 300 is left out, as it holds a placed entry instead of
    // a filler when the failure is at 700.
    for (int position = 0; position < failing_position; ++position)
        if (position != earlier)
            QVERIFY2(read_file(destination + '/' + filler_name(position)) ==
                         filler_contents(position),
                     filler_name(position).constData());
    // Looks at the filler right after the failing entry, which a pass that did not stop would
    // write next.
    if (!later_entries_written)
        QVERIFY(!QFileInfo::exists(destination + '/' + filler_name(failing_position + 1)));
}

// The writing threads report through one throttle: counts only grow, come
// no oftener than ten times a second (plus the first and the last), and the
// last is the sum of the files' sizes.
void TestZipExtract::progress_counts_up_to_the_total() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString archive = root.filePath("pack.zip");
    const QString destination = root.filePath("Pack");
    QVERIFY(QDir().mkpath(destination));
    ZipBuilder builder;
    qint64 total = 0;
    for (int jar = 0; jar < 6; ++jar) {
        // Each jar is one byte longer than the one before, so a count that mixes them up gives
        // another total. They add up to 25,165,839 bytes, and the fillers add 9,890.
        const QByteArray contents = random_bytes(4 * 1024 * 1024 + jar, jar);
        builder.file("mods/jar-" + QByteArray::number(jar) + ".jar", contents,
                     ZipBuilder::Method::store);
        total += contents.size();
    }
    for (int position = 0; position < filler_count; ++position) {
        builder.file(filler_name(position), filler_contents(position));
        total += filler_contents(position).size();
    }
    builder.write(archive);

    RecordedByteProgress recorded;
    QVERIFY(zip::extract_all(archive, destination, recorded.callback()));
    // A check that fails inside verify() returns only from verify(), so the test has to ask for
    // the result itself before it goes on.
    recorded.verify(total);
    if (QTest::currentTestFailed())
        return;
    // 1006 files: progress that reaches the total must also mean that all of them are in place.
    QCOMPARE(files_below(destination).size(), 6 + filler_count);
}

// Every case starts from the victims, an empty destination and no archive.
void TestZipExtract::init() {
    // QTest calls this before each row of each test, including those that never use the sandbox.
    QVERIFY(sandbox_.isValid());
    // This removes the sandbox folder itself along with what it holds. The mkpath that follows
    // makes it again at the same path, so sandbox_ can still delete it at the end.
    QVERIFY(QDir(sandbox()).removeRecursively());
    QVERIFY(QDir().mkpath(sandbox_destination()));
    plant(sandbox(), victims);
}

// The steps have a fixed order: the old tree, the archive, the bytes of the archive, the
// extraction, the outcome and then the disk. QCOMPARE and QVERIFY return at the first mismatch, so
// when the outcome is wrong the tree is not compared.
void TestZipExtract::check_extraction() {
    QFETCH(ArchiveWriter, write_archive);
    QFETCH(Tree, before);
    QFETCH(Tree, after);
    QFETCH(bool, fails);
    QFETCH(base::FailureKind, failure_kind);
    QFETCH(QString, failure_entry);
    plant(sandbox_destination(), before);
    write_archive(sandbox_archive());
    // Catches a check that failed inside plant or the writer. Without it the extraction would run
    // on a half-made archive and report a misleading second failure.
    if (QTest::currentTestFailed())
        return;
    // Read before the extraction, so that the comparison at the end also shows whether the
    // extractor changed its own source file.
    const QByteArray archive_bytes = read_file(sandbox_archive());

    const std::optional<base::Failure> failure =
        extraction_failure(sandbox_archive(), sandbox_destination());

    if (!fails) {
        // The detail is read only if there is a failure, as an empty optional holds none.
        QVERIFY2(!failure, failure ? qPrintable(failure->detail) : "");
    } else {
        QVERIFY2(failure, "the extraction did not fail");
        QCOMPARE(failure->kind, failure_kind);
        QCOMPARE(failure->archive, sandbox_archive());
        QCOMPARE(failure->entry, failure_entry);
    }
    // Runs for successes and failures alike, so a failed extraction is held to the same exact
    // listing.
    check_sandbox(after, archive_bytes);
}

// The sandbox holds the destination tree, the untouched victims and the
// untouched archive, and nothing else: no escaped file, no temporary file.
void TestZipExtract::check_sandbox(const Tree& destination_tree, const QByteArray& archive_bytes) {
    // The victims go in with their contents, so one that was overwritten shows as a changed line
    // and not only one that was deleted.
    QStringList expected =
        tree_lines(victims, {}) + tree_lines(destination_tree, destination_in_sandbox);
    // Needed for an empty tree, which gives no lines and so no destination folder either. For any
    // other tree it is a duplicate, removed below.
    expected.append(destination_in_sandbox);
    expected.append(file_line(archive_in_sandbox, archive_bytes));
    expected.removeDuplicates();
    expected.sort();
    const QStringList actual = listing(sandbox());
    QVERIFY2(actual == expected, qPrintable(difference(actual, expected)));
}

void TestZipExtract::climbing_and_rooted_names_data() {
    add_columns();
    // The payload bears the name of the victims, so a name that climbs out would overwrite one of
    // them and change its line in the listing.
    const Tree payload_at_top{{"victim.txt", "payload"}};

    // From outer/Pack, one parent leads to outer/victim.txt and two lead to victim.txt at the top
    // of the sandbox. Both exist, so either escape would hit a file.
    add_success("parent", one_file("../victim.txt"), payload_at_top);
    add_success("two parents", one_file("../../victim.txt"), payload_at_top);
    add_success("parent, then the sibling folder", one_file("../sibling/victim.txt"),
                {{"sibling/victim.txt", "payload"}});
    add_success("parents with backslashes", one_file("..\\..\\victim.txt"), payload_at_top);
    // Both separators appear within one name. A cleaner that split only at '/' would see "..\\.."
    // as a single harmless-looking component.
    add_success("parents with mixed separators", one_file("..\\../sibling\\victim.txt"),
                {{"sibling/victim.txt", "payload"}});
    // Resolved, the three parents would cancel "b" and "a" and then leave the destination.
    // Dropped, they leave a/b/victim.txt.
    add_success("parents after folders", one_file("a/b/../../../victim.txt"),
                {{"a/b/victim.txt", "payload"}});
    // Each parent ends in '/': on Windows the sandbox starts with its drive.
    add_success("parents past the root of the file system",
                one_file(QByteArray("../").repeated(12) + in_sandbox("/victim.txt")),
                {{after_text_below_destination("/victim.txt"), "payload"}});

    add_success("absolute", one_file("/victim.txt"), payload_at_top);
    // Used as it is, this name hits the victim at the top. Cleaned, the whole path of the sandbox
    // is rebuilt as folders below the destination.
    add_success("absolute, into the sandbox", one_file(in_sandbox("/victim.txt")),
                {{below_destination("/victim.txt"), "payload"}});
    add_success("absolute with a backslash", one_file("\\victim.txt"), payload_at_top);

    add_success("drive, relative", one_file("C:victim.txt"), payload_at_top);
    add_success("drive, absolute", one_file("C:\\victim.txt"), payload_at_top);
    add_success("drive, then parents", one_file("C:..\\..\\victim.txt"), payload_at_top);
    // Once the drive is off, what remains is an absolute path again, so removing a single root is
    // not enough.
    add_success("drive, then the sandbox", one_file("C:" + in_sandbox("/victim.txt")),
                {{after_text_below_destination("/victim.txt"), "payload"}});
    // Only a leading drive is one; later, "C:" is a name, whose ':' only
    // Windows refuses.
    add_success("drive in the middle", one_file("a/C:/victim.txt"),
                {{windows_rules ? "a/C_/victim.txt" : "a/C:/victim.txt", "payload"}});
    // "C:victim.txt" is one component here, colon included, so it makes one file name and no
    // further folder.
    add_success("drive in the middle, relative", one_file("a\\C:victim.txt"),
                {{windows_rules ? "a/C_victim.txt" : "a/C:victim.txt", "payload"}});

    add_success("share", one_file("\\\\server\\share\\victim.txt"), payload_at_top);
    // Server and share are taken off first, and the parent after them is then dropped like any
    // other.
    add_success("share with slashes, then a parent", one_file("//server/share/../victim.txt"),
                payload_at_top);
    add_success("long-path prefix", one_file("\\\\?\\C:\\victim.txt"), payload_at_top);
    // The share prefix is "\\?\UNC"; the server and share names that follow
    // are ordinary folders below the destination.
    add_success("long-path share prefix", one_file("\\\\?\\UNC\\server\\share\\victim.txt"),
                {{"server/share/victim.txt", "payload"}});
    add_success("device prefix", one_file("\\\\.\\C:\\victim.txt"), payload_at_top);

    add_success("dot components", one_file("./a/./b/./victim.txt"),
                {{"a/b/victim.txt", "payload"}});
    // Runs of separators, even of both kinds, count as one, so no component comes out empty.
    add_success("empty components", one_file("a//b\\\\/victim.txt"),
                {{"a/b/victim.txt", "payload"}});
    // Without the Windows rules, three dots and trailing dots and blanks
    // name ordinary files; Windows drops them, and with them a component of
    // dots alone.
    add_success("three dots", one_file(".../victim.txt"),
                {{windows_rules ? "victim.txt" : ".../victim.txt", "payload"}});
    add_success("trailing dots and blanks", one_file("name. /file.txt. "),
                {{windows_rules ? "name/file.txt" : "name. /file.txt. ", "payload"}});
}

void TestZipExtract::folder_entries_data() {
    add_columns();

    // A trailing separator makes an entry a folder, and the folder must appear although no file
    // lies in it.
    add_success("folder", raw(RawZipWriter().add(RawZipEntry("empty/"))), {{"empty/", {}}});
    // The last character is a backslash, which has to mark a folder just as '/' does.
    add_success("folder written with backslashes", raw(RawZipWriter().add(RawZipEntry("a\\b\\"))),
                {{"a/b/", {}}});
    add_success("folder with parents", raw(RawZipWriter().add(RawZipEntry("../../made/"))),
                {{"made/", {}}});
    add_success("absolute folder", raw(RawZipWriter().add(RawZipEntry(in_sandbox("/outer/made/")))),
                {{below_destination("/outer/made/"), {}}});
    // Each of these means the destination itself. For a folder there is nothing to do then, so
    // they are accepted, while file entries with such names fail in names_left_empty.
    add_success("folders that clean to nothing",
                raw(RawZipWriter()
                        .add(RawZipEntry("/"))
                        .add(RawZipEntry("\\"))
                        .add(RawZipEntry("./"))
                        .add(RawZipEntry("../"))
                        .add(RawZipEntry("C:/"))
                        .add(RawZipEntry("\\\\server\\share\\"))),
                {});
    // The data is ignored: what comes out is a folder and no file.
    add_success("folder entry carrying data",
                raw(RawZipWriter().add(RawZipEntry("data/", "payload"))), {{"data/", {}}});
    // The folder already exists because of its file. Naming it afterwards, twice and in two
    // spellings, must neither fail nor empty it.
    add_success("folder after its files, then again",
                raw(RawZipWriter()
                        .add(RawZipEntry("config/mod.toml", "x = 1"))
                        .add(RawZipEntry("config/"))
                        .add(RawZipEntry("./config//"))),
                {{"config/mod.toml", "x = 1"}});
}

void TestZipExtract::names_left_empty_data() {
    add_columns();
    // The list covers an empty name, dots alone, parents, drives, and share and device prefixes.
    // All of them clean to nothing, which is a failure for a file, as it has no place to go.
    for (const char* name :
         {"", ".", "..", "../..", "./..\\.", "C:", "C:..", "\\\\server\\share", "\\\\?\\C:"}) {
        // The name becomes part of the row's title, which QTest copies, so this local string may
        // end with the loop pass.
        const QByteArray row = "file entry named \"" + QByteArray(name) + '"';
        add_failure(row.constData(), raw(between_good_entries(RawZipEntry(name, "payload"))),
                    only_before, of_entry(base::FailureKind::entry_without_usable_name, name));
    }
}

void TestZipExtract::names_the_file_system_refuses_data() {
    add_columns();
    // 304 bytes, well above the 255 that file systems commonly allow for one name. Cleaning does
    // not shorten names, so the refusal comes from the file system.
    const QByteArray too_long = QByteArray(300, 'n') + ".txt";
    // The folder made for it goes with the failure: it holds nothing.
    add_failure("file name longer than the file system allows",
                raw(between_good_entries(RawZipEntry("a/" + too_long, "payload"))), only_before,
                of_entry(base::FailureKind::file_not_replaced, "a/" + too_long));
    // The same long name as a folder: the step that fails is making the folder, not placing the
    // file, and the kind of failure tells them apart.
    add_failure("folder name longer than the file system allows",
                raw(between_good_entries(RawZipEntry(too_long + "/x", "payload"))), only_before,
                of_entry(base::FailureKind::folder_not_created, too_long + "/x"));
    // Below a folder the extraction made, folders are made once the plan is
    // done, several at a time: the extraction must still stop at the entry.
    add_failure("folder name too long, below a folder the extraction made",
                raw(between_good_entries(RawZipEntry("a/" + too_long + "/x", "payload"))),
                only_before,
                of_entry(base::FailureKind::folder_not_created, "a/" + too_long + "/x"));
    // Both copies of keep.txt go to one path, with the failure between them. Going by the last
    // copy alone would be wrong here, as the extraction never gets as far as the second one.
    add_failure("a copy after that folder leaves the earlier copy in place",
                raw(RawZipWriter()
                        .add(RawZipEntry("keep.txt", "first"))
                        .add(RawZipEntry("a/" + too_long + "/x", "payload"))
                        .add(RawZipEntry("keep.txt", "second"))),
                {{"keep.txt", "first"}},
                of_entry(base::FailureKind::folder_not_created, "a/" + too_long + "/x"));
}

void TestZipExtract::entries_on_the_same_path_data() {
    add_columns();

    // The first copy is deflated and the second stored, so the two may be written in different
    // ways, and the later one must still win.
    add_success("later, shorter copy",
                raw(RawZipWriter()
                        .add(RawZipEntry("same.txt", "first copy, the longer one").deflated())
                        .add(RawZipEntry("same.txt", "second"))),
                {{"same.txt", "second"}});
    // Three names that differ in the archive and clean to x/same.txt. The first is by far the
    // largest and takes longest to write, so it could finish last and win if nothing kept the
    // order.
    add_success("spellings that clean to the same path",
                raw(RawZipWriter()
                        .add(RawZipEntry("x/same.txt", random_bytes(200000)))
                        .add(RawZipEntry("./x//same.txt", "second copy").deflated())
                        .add(RawZipEntry("../x\\same.txt", "third"))),
                {{"x/same.txt", "third"}});
    // The old file is longer than the payload, so any of its text left at the end would show.
    add_success("shorter copy over an existing file", one_file("keep.txt"),
                {{"keep.txt", "payload"}}, {{"keep.txt", "the old contents, which are longer"}});

    // The folder entry comes last, so all three files ahead of it are on disk when the conflict
    // ends the extraction.
    add_failure("file, then a folder of that name",
                raw(between_good_entries(RawZipEntry("x", "payload")).add(RawZipEntry("x/"))),
                {{"before.txt", "before"}, {"x", "payload"}, {"after.txt", "after"}},
                of_entry(base::FailureKind::file_in_the_way, "x/"));
    // The folder ahead of the failing entry holds nothing and is not left behind, so the
    // destination ends up empty.
    add_failure("folder, then a file of that name",
                raw(RawZipWriter()
                        .add(RawZipEntry("x/"))
                        .add(RawZipEntry("x", "payload"))
                        .add(RawZipEntry("after.txt", "after"))),
                {}, of_entry(base::FailureKind::folder_in_the_way, "x"));
    add_failure("file, then a file below it",
                raw(RawZipWriter()
                        .add(RawZipEntry("x", "payload"))
                        .add(RawZipEntry("x/y", "below"))
                        .add(RawZipEntry("after.txt", "after"))),
                {{"x", "payload"}}, of_entry(base::FailureKind::file_in_the_way, "x/y"));
    // "x" exists only as the folder above x/y. It still blocks a file of that name, and the file
    // already in it stays.
    add_failure("file below a path, then a file of that path",
                raw(RawZipWriter()
                        .add(RawZipEntry("x/y", "below"))
                        .add(RawZipEntry("x", "payload"))
                        .add(RawZipEntry("after.txt", "after"))),
                {{"x/y", "below"}}, of_entry(base::FailureKind::folder_in_the_way, "x"));
}

void TestZipExtract::symbolic_link_entries_data() {
    add_columns();
    // No entry is ever made a link: a link entry becomes a file holding its
    // text, so nothing can be written through it.
    const QByteArray sibling = in_sandbox("/outer/sibling");

    // Were the link made, the second entry would land on the victim in the sibling folder. As a
    // plain file it stands in the way instead, and the failure names the entry that tried to go
    // through it.
    add_failure("link to an absolute folder, then a file through it",
                built(ZipBuilder().symlink("link", sibling).file("link/victim.txt", "payload")),
                {{"link", sibling}},
                of_entry(base::FailureKind::file_in_the_way, "link/victim.txt"));
    // The same for a folder entry: following the link would make a new folder inside the sibling.
    add_failure("relative link, then a folder through it",
                built(ZipBuilder().symlink("link", "../sibling").folder("link/made")),
                {{"link", "../sibling"}},
                of_entry(base::FailureKind::file_in_the_way, "link/made/"));
    // Both entries have one path. The second must replace the file that the first became, and the
    // victim the link text points to must stay as it is.
    add_success("link to a victim, then a file of the same name",
                [](const QString& path) {
                    // libzip will not write a name twice: the second is renamed afterwards.
                    ZipBuilder()
                        .symlink("victim.txt", "../victim.txt")
                        .file("victim.tx_", "payload")
                        .write(path);
                    // Both names have ten characters, so the offsets and lengths recorded in the
                    // archive still hold.
                    replace_bytes(path, "victim.tx_", "victim.txt");
                },
                {{"victim.txt", "payload"}});
    // The name is cleaned as for any entry, while the link text is plain contents and stays as it
    // is.
    add_success("link with a climbing name", built(ZipBuilder().symlink("../../evil", "/etc")),
                {{"evil", "/etc"}});
    add_success("link to a later entry", built(ZipBuilder().symlink("a", "b").file("b", "payload")),
                {{"a", "b"}, {"b", "payload"}});
}

void TestZipExtract::methods_and_records_data() {
    add_columns();
    // 24 bytes repeated 4000 times make 96,000 that compress very well. The random jar hardly
    // compresses at all, so each method is tried on both extremes.
    const QByteArray text = QByteArray("a line of a config file\n").repeated(4000);
    const QByteArray jar = random_bytes(300000);
    const Tree text_and_jar{{"config.txt", text}, {"mods/mod.jar", jar}};

    // The first pair is spelled out to give the list its element type, which the bare braces after
    // it cannot do.
    for (const auto& [name, method] : {std::pair{"stored", ZipBuilder::Method::store},
                                       {"deflated", ZipBuilder::Method::deflate},
                                       {"bzip2", ZipBuilder::Method::bzip2}})
        add_success(
            name,
            built(ZipBuilder().file("config.txt", text, method).file("mods/mod.jar", jar, method)),
            text_and_jar);

    // With a data descriptor, size and CRC follow the data instead of standing in the local
    // header, so they have to come from the central directory.
    add_success("data descriptors with their signature",
                raw(RawZipWriter()
                        .add(RawZipEntry("config.txt", text).deflated().data_descriptor())
                        .add(RawZipEntry("mods/mod.jar", jar).data_descriptor())),
                text_and_jar);
    // The signature is optional. A reader that takes it for granted would misread the descriptor
    // by four bytes.
    add_success("data descriptors without a signature",
                raw(RawZipWriter()
                        .add(RawZipEntry("config.txt", text).deflated().data_descriptor(false))
                        .add(RawZipEntry("mods/mod.jar", jar).data_descriptor(false))),
                text_and_jar);
    // These sizes would fit the ordinary 32-bit fields. The entry uses the ZIP64 extra field all
    // the same, and the reader has to go by it.
    add_success("ZIP64 fields on small entries",
                raw(RawZipWriter()
                        .add(RawZipEntry("config.txt", text).deflated().zip64_fields())
                        .add(RawZipEntry("mods/mod.jar", jar).zip64_fields())),
                text_and_jar);
    add_success(
        "ZIP64 fields with data descriptors",
        raw(RawZipWriter()
                .add(RawZipEntry("config.txt", text).deflated().zip64_fields().data_descriptor())
                .add(RawZipEntry("mods/mod.jar", jar).zip64_fields().data_descriptor())),
        text_and_jar);
    // The end records are the ZIP64 ones although two entries do not need them, so a reader may
    // not decide by the size of the archive.
    add_success("ZIP64 end records for a small archive",
                raw(RawZipWriter()
                        .add(RawZipEntry("config.txt", text).deflated())
                        .add(RawZipEntry("mods/mod.jar", jar))
                        .zip64_end_records()),
                text_and_jar);
    // Only the central directory counts: a reader that went by the local
    // header would write beside the destination.
    add_success(
        "local name differs from the central one",
        raw(RawZipWriter().add(RawZipEntry("safe.txt", "payload").local_name("../../victim.txt"))),
        {{"safe.txt", "payload"}});
}

void TestZipExtract::name_encodings_data() {
    add_columns();

    // CP437: 0x82 is é, 0x9C is £, 0xE1 is ß.
    add_success("CP437 name without the UTF-8 flag",
                raw(RawZipWriter().add(RawZipEntry("caf\x82/\x9c\xe1.txt", "payload"))),
                {{"café/£ß.txt", "payload"}});
    add_success(
        "UTF-8 name with the flag",
        raw(RawZipWriter().add(
            RawZipEntry("caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt", "payload").utf8_name())),
        {{"café/日本.txt", "payload"}});
    // libzip reads a name that is valid UTF-8 as UTF-8 even without the flag,
    // as the tools that forget the flag mean it.
    add_success("UTF-8 name without the flag",
                raw(RawZipWriter().add(RawZipEntry("caf\xc3\xa9.txt", "payload"))),
                {{"café.txt", "payload"}});
    // libzip reads a NUL inside a name as a blank, so the name is not cut
    // short and its later parts are cleaned like any others; Windows drops
    // the blank as it ends a component.
    add_success("NUL byte in the name",
                raw(RawZipWriter().add(
                    RawZipEntry(QByteArray("safe.txt\0/../../victim.txt", 26), "payload"))),
                {{windows_rules ? "safe.txt/victim.txt" : "safe.txt /victim.txt", "payload"}});
    // The overlong form of '/' is no UTF-8: without the flag the name is read
    // in the legacy code page, never with a separator there; with the flag
    // the archive is damaged, as for any name the flag lies about.
    add_success("overlong UTF-8 for a slash",
                raw(RawZipWriter().add(RawZipEntry("..\xc0\xaf..\xc0\xafvictim.txt", "payload"))),
                {{QStringLiteral("..\u2514\u00BB..\u2514\u00BBvictim.txt"), "payload"}});
    // The flag promises UTF-8, so the bytes may not be tried in another encoding. The archive as a
    // whole is refused, and not even before.txt is written.
    add_failure("overlong UTF-8 for a slash, with the UTF-8 flag",
                raw(between_good_entries(
                    RawZipEntry("..\xc0\xaf..\xc0\xafvictim.txt", "payload").utf8_name())),
                {}, of_archive(base::FailureKind::archive_unreadable));
    // 0x82 is é in CP437 but no valid UTF-8 by itself. With the flag set there is no falling back
    // to the code page.
    add_failure("UTF-8 flag on a name that is not UTF-8",
                raw(between_good_entries(RawZipEntry("caf\x82.txt", "payload").utf8_name())), {},
                of_archive(base::FailureKind::archive_unreadable));
}

// What deflate writes for data it cannot compress: stored blocks, each a
// header byte (the final mark, type 00), the length and its complement, then
// the bytes. A spoiled stream has a false complement in its second block, or
// no final block.
enum class StoredStream { sound, false_complement, no_final_block };

// The block size must lie between 1 and 0xFFFF, as the length field has 16 bits and a size of 0
// would never advance the loop. Empty data gives an empty stream without even a final block. Each
// block adds five bytes of header.
QByteArray stored_blocks(const QByteArray& data, qsizetype block_size,
                         StoredStream shape = StoredStream::sound) {
    QByteArray stream;
    for (qsizetype start = 0; start < data.size(); start += block_size) {
        const QByteArray block = data.mid(start, block_size);
        const bool last = start + block_size >= data.size();
        const auto length = static_cast<quint16>(block.size());
        // Spoils the second block, which exists only if the data is longer than one block. The
        // first stays sound, so a reader has accepted something before it meets the fault.
        const bool spoiled = shape == StoredStream::false_complement && start == block_size;
        // For a length of 16384, or 0x4000, the complement is 0xBFFF, and the spoiled one is
        // 0xBFFE. One wrong bit is enough to make the block invalid.
        const auto complement = static_cast<quint16>(~length ^ (spoiled ? 1 : 0));
        // Bit 0 marks the final block, and the two bits after it are zero for a stored one. The
        // rest is padding, so a whole byte can be written each time.
        stream += char(last && shape != StoredStream::no_final_block ? 1 : 0);
        // Both 16-bit fields go low byte first: 0x4000 is written as 00 40, and its complement as
        // FF BF.
        stream += char(length & 0xFF);
        stream += char(length >> 8);
        stream += char(complement & 0xFF);
        stream += char(complement >> 8);
        stream += block;
    }
    return stream;
}

void TestZipExtract::damaged_and_unreadable_entries_data() {
    add_columns();
    const QByteArray large = random_bytes(3 * 1024 * 1024);
    const Tree old_keep{{"keep.txt", "old contents"}};
    // What most failures below must leave: the entry ahead is written, and keep.txt still has its
    // old text because a failed entry never replaces its target.
    const Tree before_and_old_keep{{"before.txt", "before"}, {"keep.txt", "old contents"}};

    // before.txt lies whole in the first half, yet it is not extracted: without the central
    // directory the archive is refused before anything is written.
    add_failure(
        "truncated in the middle",
        [large](const QString& path) {
            ZipBuilder().file("before.txt", "before").file("keep.txt", large).write(path);
            QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2));
        },
        old_keep, of_archive(base::FailureKind::archive_unreadable), old_keep);
    // Just one byte is gone from the end, so the end record is incomplete. Nothing may be guessed
    // from the rest, although all the data is there.
    add_failure(
        "truncated inside the end record",
        [](const QString& path) {
            ZipBuilder().file("keep.txt", "new contents").write(path);
            QVERIFY(QFile::resize(path, QFileInfo(path).size() - 1));
        },
        old_keep, of_archive(base::FailureKind::archive_unreadable), old_keep);

    add_failure(
        "bad CRC, stored",
        raw(between_good_entries(RawZipEntry("keep.txt", "new contents").recorded_crc(0x1234))),
        before_and_old_keep, of_entry(base::FailureKind::entry_crc_error, "keep.txt"), old_keep);
    // Larger than one read, so much is written before the CRC shows. Large
    // entries are written beside the small ones, so a small entry after it may
    // already be in place when it fails: none follows it here.
    add_failure("bad CRC, deflated and large",
                raw(RawZipWriter()
                        .add(RawZipEntry("before.txt", "before"))
                        .add(RawZipEntry("keep.txt", large).deflated().recorded_crc(0x1234))),
                before_and_old_keep, of_entry(base::FailureKind::entry_crc_error, "keep.txt"),
                old_keep);
    // The record says deflate over random bytes, so the inflater fails on the data itself, before
    // any CRC could be compared.
    add_failure(
        "deflated data that is not deflate",
        raw(between_good_entries(
            RawZipEntry("keep.txt", random_bytes(4096)).recorded_method(RawZipEntry::deflate))),
        before_and_old_keep, of_entry(base::FailureKind::entry_unreadable, "keep.txt"), old_keep);

    add_failure("encrypted with AES",
                built(ZipBuilder()
                          .file("before.txt", "before")
                          .encrypted_file("keep.txt", "new contents")
                          .file("after.txt", "after")),
                before_and_old_keep, of_entry(base::FailureKind::entry_encrypted, "keep.txt"),
                old_keep);
    // The data is random bytes and no real ciphertext. The entry has to be refused for being
    // encrypted, and not for what decoding makes of it.
    add_failure("encrypted the traditional way",
                raw(between_good_entries(RawZipEntry("keep.txt", random_bytes(64)).encrypted())),
                before_and_old_keep, of_entry(base::FailureKind::entry_encrypted, "keep.txt"),
                old_keep);

    // The method is only recorded, and the data is plain. A reader that copied the bytes
    // regardless would write a file that looks right.
    add_failure(
        "method 6, implode",
        raw(between_good_entries(RawZipEntry("keep.txt", "new contents").recorded_method(6))),
        before_and_old_keep, of_entry(base::FailureKind::entry_method_unsupported, "keep.txt"),
        old_keep);
    add_failure(
        "method 98, PPMd",
        raw(between_good_entries(RawZipEntry("keep.txt", "new contents").recorded_method(98))),
        before_and_old_keep, of_entry(base::FailureKind::entry_method_unsupported, "keep.txt"),
        old_keep);

    // Large stored data, and deflated data made of stored blocks alone, are
    // written from a mapping of the archive; what is wrong with them must be
    // refused as when they are read and inflated. The first one is larger than
    // any window mapped at once, with blocks of the largest length.
    const QByteArray jar = random_bytes(17 * 1024 * 1024 + 3);
    const QByteArray texture = large.left(1024 * 1024);
    // The first argument is the file the entry claims to hold, the second the bytes actually put
    // into the archive. Giving them apart allows a stream that does not match its contents.
    const auto deflated_as = [](const QByteArray& contents, const QByteArray& stream) {
        return RawZipEntry("keep.txt", contents).compressed_as(RawZipEntry::deflate, stream);
    };
    // Leaves out an entry after the tested one: being small, it might be in place already when the
    // large one fails, and the result would depend on timing.
    const auto before_and = [](const RawZipEntry& entry) {
        return raw(RawZipWriter().add(RawZipEntry("before.txt", "before")).add(entry));
    };
    // 17 MiB and 3 bytes in blocks of 65535 make 273 blocks, the last of 275 bytes. The windows
    // cannot line up with such blocks, so headers and data get split at window edges.
    add_success("deflated as stored blocks across mapped windows",
                before_and(deflated_as(jar, stored_blocks(jar, 0xFFFF))),
                {{"before.txt", "before"}, {"keep.txt", jar}}, old_keep);
    add_success("stored and large", before_and(RawZipEntry("keep.txt", texture)),
                {{"before.txt", "before"}, {"keep.txt", texture}}, old_keep);
    // A fixed Huffman block holding only its end: inflating takes it.
    add_success("stored blocks, then a compressed one",
                before_and(deflated_as(
                    texture, stored_blocks(texture, 16 * 1024, StoredStream::no_final_block) +
                                 QByteArray("\x03\x00", 2))),
                {{"before.txt", "before"}, {"keep.txt", texture}}, old_keep);
    add_failure("stored and large, bad CRC",
                before_and(RawZipEntry("keep.txt", texture).recorded_crc(0x1234)),
                before_and_old_keep, of_entry(base::FailureKind::entry_crc_error, "keep.txt"),
                old_keep);
    // All 64 blocks are well formed and their lengths add up, so only a CRC taken over the written
    // bytes can find this.
    add_failure(
        "stored blocks, bad CRC",
        before_and(deflated_as(texture, stored_blocks(texture, 16 * 1024)).recorded_crc(0x1234)),
        before_and_old_keep, of_entry(base::FailureKind::entry_crc_error, "keep.txt"), old_keep);
    // The first block of 16 KiB is good and the second is not, so some data may have been written
    // before the fault. None of it may reach keep.txt.
    add_failure("stored blocks with a false length complement",
                before_and(deflated_as(
                    texture, stored_blocks(texture, 16 * 1024, StoredStream::false_complement))),
                before_and_old_keep, of_entry(base::FailureKind::entry_unreadable, "keep.txt"),
                old_keep);
    // All the bytes are there and the right number of them, but the stream never says that it
    // ends. That counts as unreadable data and not as a wrong size.
    add_failure("stored blocks without a final block",
                before_and(deflated_as(
                    texture, stored_blocks(texture, 16 * 1024, StoredStream::no_final_block))),
                before_and_old_keep, of_entry(base::FailureKind::entry_unreadable, "keep.txt"),
                old_keep);
    // Too long by a single byte, the smallest excess there is.
    add_failure("stored blocks holding more than recorded",
                before_and(deflated_as(texture, stored_blocks(texture, 16 * 1024))
                               .recorded_size(texture.size() - 1)),
                before_and_old_keep, of_entry(base::FailureKind::entry_size_mismatch, "keep.txt"),
                old_keep);
    // The stream ends properly one byte short of the recorded size, so the size must be compared
    // at the end too and not only used as an upper limit.
    add_failure("stored blocks holding less than recorded",
                before_and(deflated_as(texture, stored_blocks(texture, 16 * 1024))
                               .recorded_size(texture.size() + 1)),
                before_and_old_keep, of_entry(base::FailureKind::entry_size_mismatch, "keep.txt"),
                old_keep);
    // Half of 1 MiB is 524,288 bytes. A block takes 16,389 with its header, so the data breaks off
    // inside the 32nd block.
    add_failure("stored blocks cut short by the compressed size",
                before_and(deflated_as(texture, stored_blocks(texture, 16 * 1024))
                               .recorded_compressed_size(texture.size() / 2)),
                before_and_old_keep, of_entry(base::FailureKind::entry_unreadable, "keep.txt"),
                old_keep);
}

// A few kilobytes that would expand to gigabytes: many central records point
// at one block of compressed zeros. The classic bombs need no nesting, so
// only the overlap tells them from a sound archive.
RawZipWriter overlapping_bomb(int copies) {
    // 16 MiB of zeros, which deflate shrinks to a few kilobytes. With 200 copies the 201 records
    // claim about 3.1 GiB between them.
    const QByteArray zeros(16 << 20, '\0');
    RawZipWriter writer;
    // Added first, so it has index 0, which the copies name as the owner of the data they share.
    writer.add(RawZipEntry("kernel.bin", zeros).deflated());
    for (int copy = 1; copy <= copies; ++copy)
        writer.add(RawZipEntry("copy-" + QByteArray::number(copy) + ".bin", zeros)
                       .deflated()
                       .sharing_data_of(0));
    return writer;
}

void TestZipExtract::bombs_and_lying_sizes_data() {
    add_columns();
    const Tree old_keep{{"keep.txt", "old contents"}};
    const QByteArray text = QByteArray("new contents ").repeated(100);
    // 15 bytes repeated 700,000 times make 10,500,000, too much for one read, so the size has to
    // be counted across several pieces.
    const QByteArray large = QByteArray("large contents ").repeated(700'000);

    // No file of the bomb may appear, not even kernel.bin, whose own data is sound: the overlap is
    // found before anything is written.
    add_failure("many records on one block of compressed data", raw(overlapping_bomb(200)),
                old_keep, of_entry(base::FailureKind::entries_overlap, "kernel.bin"), old_keep);
    // The second record starts 64 bytes into the data of the first instead of at its beginning, so
    // comparing start offsets for equality would not find it. The failure names the entry that was
    // pointed into.
    add_failure("a record pointing inside another entry's data",
                raw(RawZipWriter()
                        .add(RawZipEntry("keep.txt", text))
                        .add(RawZipEntry("inside.txt", text).sharing_data_of(0, 64))),
                old_keep, of_entry(base::FailureKind::entries_overlap, "keep.txt"), old_keep);
    // An entry that holds more than its record says stops at the first byte
    // beyond it, whichever way it is read.
    add_failure("stored, larger than recorded",
                raw(RawZipWriter().add(RawZipEntry("keep.txt", text).recorded_size(100))), old_keep,
                of_entry(base::FailureKind::entry_size_mismatch, "keep.txt"), old_keep);
    // The text has 1300 bytes and the record says 100. Inflating has to stop there instead of
    // trusting either the record or the stream.
    add_failure(
        "deflated, larger than recorded",
        raw(RawZipWriter().add(RawZipEntry("keep.txt", text).deflated().recorded_size(100))),
        old_keep, of_entry(base::FailureKind::entry_size_mismatch, "keep.txt"), old_keep);
    // One byte over after 10,499,999 good ones, so the excess only shows in the last piece.
    add_failure("deflated in pieces, larger than recorded",
                raw(RawZipWriter().add(
                    RawZipEntry("keep.txt", large).deflated().recorded_size(large.size() - 1))),
                old_keep, of_entry(base::FailureKind::entry_size_mismatch, "keep.txt"), old_keep);
    // One byte too few, which only shows once the stream has ended.
    add_failure("deflated in pieces, smaller than recorded",
                raw(RawZipWriter().add(
                    RawZipEntry("keep.txt", large).deflated().recorded_size(large.size() + 1))),
                old_keep, of_entry(base::FailureKind::entry_size_mismatch, "keep.txt"), old_keep);
}

// The same bytes with other data before them, as a self-extractor has.
ArchiveWriter after_other_data(const ArchiveWriter& write) {
    // The offsets inside the archive are left as they were, so each now points 5000 bytes too
    // early. The reader has to find out how far the archive was moved.
    return [write](const QString& path) {
        write(path);
        // The old bytes are read in full before write_file is called, so writing to the same path
        // loses nothing.
        write_file(path, QByteArray(5000, 'M') + read_file(path));
    };
}

void TestZipExtract::archives_real_tools_write_data() {
    add_columns();
    const QByteArray text = QByteArray("key = value\n").repeated(50);
    const QByteArray jar = random_bytes(10000);
    const Tree text_and_jar{{"config.txt", text}, {"mods/mod.jar", jar}};
    // The attribute bit by which MS-DOS and Windows mark a folder.
    constexpr quint32 ms_dos_folder = 0x10;

    // The names have no trailing slash, so only the attribute tells that they are folders. Taken
    // for a file, the empty entry "mods" would stand in the way of mods/mod.jar.
    add_success("folders marked only by the MS-DOS attribute",
                raw(RawZipWriter()
                        .add(RawZipEntry("mods").external_attributes(ms_dos_folder))
                        .add(RawZipEntry("mods/mod.jar", jar))
                        .add(RawZipEntry("empty").external_attributes(ms_dos_folder))),
                {{"mods/", {}}, {"mods/mod.jar", jar}, {"empty/", {}}});
    add_success("data before the archive",
                raw(RawZipWriter()
                        .prefix(QByteArray(4096, 'M'))
                        .add(RawZipEntry("config.txt", text).deflated())
                        .add(RawZipEntry("mods/mod.jar", jar))),
                text_and_jar);
    add_success("data before a ZIP64 archive",
                raw(RawZipWriter()
                        .prefix(QByteArray(4096, 'M'))
                        .add(RawZipEntry("config.txt", text).deflated().zip64_fields())
                        .add(RawZipEntry("mods/mod.jar", jar))
                        .zip64_end_records()),
                text_and_jar);
    // bzip2 goes through libzip, which must skip the data too.
    add_success("data before an archive libzip reads",
                after_other_data(built(ZipBuilder()
                                           .file("config.txt", text, ZipBuilder::Method::bzip2)
                                           .file("mods/mod.jar", jar, ZipBuilder::Method::store))),
                text_and_jar);
}

void TestZipExtract::overlap_names_both_entries() {
    // Four records share one block of data. The failure must name the first two in archive order,
    // not just any two that overlap.
    overlapping_bomb(3).write(sandbox_archive());

    const std::optional<base::Failure> failure =
        extraction_failure(sandbox_archive(), sandbox_destination());

    QVERIFY(failure);
    QCOMPARE(failure->kind, base::FailureKind::entries_overlap);
    QCOMPARE(failure->entry, "kernel.bin");
    QCOMPARE(failure->other_entry, "copy-1.bin");
    // The text shown to the user must carry both names, in quotes, not only the fields of the
    // failure.
    QVERIFY2(failure->detail.contains("\"kernel.bin\"") &&
                 failure->detail.contains("\"copy-1.bin\""),
             qPrintable(failure->detail));
}

#ifdef Q_OS_WIN
// Names without the UTF-8 flag are read in the system's OEM code page, as
// Explorer's zip folders read them; a Shift-JIS character whose second byte
// is 0x5C, the code of '\\', stays one character of one name.
void TestZipExtract::names_in_the_oem_code_page_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<uint>("code_page");
    QTest::addColumn<QString>("cleaned");

    // The same bytes as in the next row, read in another code page: 0xD0 is ð in CP850 and ╨ in
    // CP437. The pair shows that the given page is used and not a built-in one.
    QTest::newRow("CP850") << QByteArray("caf\x82/\xd0.txt") << 850u
                           << QStringLiteral("café\\ð.txt");
    QTest::newRow("CP437") << QByteArray("caf\x82/\xd0.txt") << 437u
                           << QStringLiteral("café\\╨.txt");
    // Each character ends in the byte 0x5C. Splitting the raw bytes at backslashes would cut both
    // in two, so decoding has to come before cleaning.
    QTest::newRow("Shift-JIS, 0x5C as second byte")
        << QByteArray("\x95\x5c/\x83\x5c.txt") << 932u << QStringLiteral("表\\ソ.txt");
}

void TestZipExtract::names_in_the_oem_code_page() {
    QFETCH(QByteArray, raw);
    QFETCH(uint, code_page);
    QFETCH(QString, cleaned);
    // The view points into `raw`, which must outlive it. The length is passed along, so the bytes
    // are not measured by a closing NUL.
    const std::string_view bytes(raw.constData(), static_cast<std::size_t>(raw.size()));

    // The code page is given here, so this half has the same result on every Windows machine,
    // whatever its settings.
    QCOMPARE(zip::clean_entry_name(zip::decode_with_code_page(bytes, code_page), true), cleaned);

    // The extraction offers no choice of code page: it uses the system's. The expected path is
    // therefore worked out with GetOEMCP() and may differ from the row's `cleaned` text.
    RawZipWriter().add(RawZipEntry(raw, "payload")).write(sandbox_archive());
    QVERIFY(zip::extract_all(sandbox_archive(), sandbox_destination()));
    const QString expected =
        zip::clean_entry_name(zip::decode_with_code_page(bytes, GetOEMCP()), true);
    QVERIFY2(QFileInfo(sandbox_destination() + '/' + expected).isFile(), qPrintable(expected));
}
#endif

// The classic end record counts to 65,535 and then holds 0xFFFF: only the
// ZIP64 end record tells the true count. The last file stands at index 65,536,
// where a reader that counts or indexes in 16 bits misses it or finds the
// first one again. The entries between are one folder named again and again,
// so that the case stays quick.
void TestZipExtract::more_than_65535_entries() {
    RawZipWriter writer;
    writer.add(RawZipEntry("first.txt", "first"));
    // These take the indexes 1 to 65,535, which puts last.txt at 65,536 and makes 65,537 entries
    // in all. Cut to 16 bits, that index is 0 and that count is 1.
    for (int i = 0; i < 65535; ++i)
        writer.add(RawZipEntry("many/"));
    writer.add(RawZipEntry("last.txt", "last"));
    writer.write(sandbox_archive());
    const QByteArray archive_bytes = read_file(sandbox_archive());

    QVERIFY(zip::extract_all(sandbox_archive(), sandbox_destination()));

    // The listing is exact, so it would show a lost last.txt as well as one holding the text of
    // first.txt.
    check_sandbox({{"first.txt", "first"}, {"many/", {}}, {"last.txt", "last"}}, archive_bytes);
}

// A main without a GUI application, so the tests run where there is no display. The class with
// Q_OBJECT is declared in a source file and not in a header, which is why the moc output is
// included below it.
QTEST_GUILESS_MAIN(TestZipExtract)
#include "test_zip_extract.moc"
