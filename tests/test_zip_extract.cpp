#include "platform/base/operation_error.h"
#include "platform/zip/entry_name.h"
#include "platform/zip/extract.h"
#include "tests/fixtures/recorded_byte_progress.h"
#include "tests/fixtures/zip_builder.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <optional>

using namespace platform;

using ArchiveWriter = std::function<void(const QString& archive_path)>;
Q_DECLARE_METATYPE(ArchiveWriter)

namespace {

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void write_file(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Every file and folder below root, hidden ones included, as sorted relative paths.
QStringList tree_listing(const QString& root) {
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(root).relativeFilePath(it.next()));
    paths.sort();
    return paths;
}

QStringList files_below(const QString& root) {
    QStringList files;
    for (const QString& path : tree_listing(root))
        if (QFileInfo(root + '/' + path).isFile())
            files.append(path);
    return files;
}

// Bytes that deflate cannot shrink, like the classes packed in a mod jar.
QByteArray random_bytes(qsizetype size, quint32 seed = 42) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

std::optional<base::Failure> extraction_failure(const QString& archive, const QString& destination) {
    if (base::Result<void> extracted = zip::extract_all(archive, destination); !extracted)
        return extracted.error();
    return std::nullopt;
}

// Enough entries that every thread gets many runs of them, so that entries
// far apart in the archive are written at the same time.
constexpr int filler_count = 1000;
// Where the entries of a test stand among them.
constexpr int earlier = 300;
constexpr int later = 700;

QByteArray filler_name(int position) {
    return "filler/" + QByteArray::number(position).rightJustified(4, '0') + ".txt";
}

QByteArray filler_contents(int position) {
    return "filler " + QByteArray::number(position);
}

using EntryAdder = std::function<void(ZipBuilder&)>;

// filler_count small files, with the given entries in place of some of them;
// then the stored bytes of each damaged contents are flipped.
void write_amid_fillers(const QString& path, const std::map<int, EntryAdder>& placed,
                        const QList<QByteArray>& damaged = {}) {
    ZipBuilder builder;
    for (int position = 0; position < filler_count; ++position) {
        const auto entry = placed.find(position);
        if (entry != placed.end())
            entry->second(builder);
        else
            builder.file(filler_name(position), filler_contents(position));
    }
    builder.write(path);
    for (const QByteArray& contents : damaged)
        corrupt_stored_contents(path, contents);
}

EntryAdder stored_file(const QByteArray& name, const QByteArray& contents) {
    return [=](ZipBuilder& builder) { builder.file(name, contents, ZipBuilder::Method::store); };
}

EntryAdder file(const QByteArray& name) {
    return [=](ZipBuilder& builder) { builder.file(name, "contents of " + name); };
}

EntryAdder folder(const QByteArray& name) {
    return [=](ZipBuilder& builder) { builder.folder(name); };
}

} // namespace

class TestZipExtract : public QObject {
    Q_OBJECT

private slots:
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
};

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
    QTest::newRow("parents inside") << "a/../../b"
                                    << "a\\b"
                                    << "a\\b";
    QTest::newRow("drive, absolute") << "C:\\Windows\\x"
                                     << "Windows\\x"
                                     << "Windows\\x";
    QTest::newRow("drive, relative") << "C:x"
                                     << "x"
                                     << "x";
    QTest::newRow("drive, slash") << "c:/x"
                                  << "x"
                                  << "x";
    QTest::newRow("drive only") << "C:"
                                << ""
                                << "";
    QTest::newRow("colon after the drive") << "C:a:b"
                                           << "a:b"
                                           << "a_b";
    QTest::newRow("share") << "\\\\server\\share\\x"
                           << "x"
                           << "x";
    QTest::newRow("share with slashes") << "//server/share/x"
                                        << "x"
                                        << "x";
    QTest::newRow("share only") << "\\\\server\\share"
                                << ""
                                << "";
    QTest::newRow("server without share") << "\\\\server"
                                          << "server"
                                          << "server";
    QTest::newRow("only dots") << "./.."
                               << ""
                               << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("reserved characters") << "a<b>c|d\"e?f*g:h/x"
                                         << "a<b>c|d\"e?f*g:h\\x"
                                         << "a_b_c_d_e_f_g_h\\x";
    QTest::newRow("trailing dots and blanks") << "name. . /file.txt. "
                                              << "name. . \\file.txt. "
                                              << "name\\file.txt";
    QTest::newRow("components of dots and blanks") << "... / ./x"
                                                   << "... \\ .\\x"
                                                   << "x";
    QTest::newRow("leading blanks kept") << " a/ b"
                                         << " a\\ b"
                                         << " a\\ b";
    QTest::newRow("non-ASCII") << "résumé/naïve.txt"
                               << "résumé\\naïve.txt"
                               << "résumé\\naïve.txt";
}

void TestZipExtract::clean_entry_name() {
    QFETCH(QString, name);
    QFETCH(QString, linux_reading);
    QFETCH(QString, windows_reading);
    QCOMPARE(zip::clean_entry_name(name, false), linux_reading);
    QCOMPARE(zip::clean_entry_name(name, true), windows_reading);
}

void TestZipExtract::extracts_tree_into_existing_destination() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString archive = root.filePath("pack.zip");
    const QString destination = root.filePath("Pack");
    const QByteArray jar = random_bytes(3 * 1024 * 1024 + 4); // more than one read
    ZipBuilder()
        .folder("config/")
        .file("config/mod.toml", "new = true\n")
        .file("mods/big.jar", jar) // no folder entry for mods/
        .folder("empty/")
        .file("a/b/c/deep.txt", "deep")
        .folder("../")
        .folder("./")
        .write(archive);
    write_file(destination + "/config/mod.toml", "old = true, and longer than the new one\n");
    write_file(destination + "/saves/world.dat", "kept");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);

    QVERIFY(zip::extract_all(archive, destination));

    QCOMPARE(tree_listing(root.path()),
             QStringList({"Pack", "Pack/a", "Pack/a/b", "Pack/a/b/c", "Pack/a/b/c/deep.txt",
                          "Pack/config", "Pack/config/mod.toml", "Pack/empty", "Pack/mods",
                          "Pack/mods/big.jar", "Pack/saves", "Pack/saves/world.dat", "pack.zip"}));
    QCOMPARE(read_file(destination + "/config/mod.toml"), QByteArray("new = true\n"));
    QCOMPARE(read_file(destination + "/mods/big.jar"), jar);
    QCOMPARE(read_file(destination + "/a/b/c/deep.txt"), QByteArray("deep"));
    QCOMPARE(read_file(destination + "/saves/world.dat"), QByteArray("kept"));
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
    QTest::newRow("parents inside")
        << QByteArray("sub/../../../../escaped.txt") << "sub/escaped.txt";
    QTest::newRow("absolute path") << QByteArray("{root}/escaped.txt") << "{root}/escaped.txt";
    QTest::newRow("share") << QByteArray("\\\\server\\share\\escaped.txt") << "escaped.txt";
    QTest::newRow("drive, absolute") << QByteArray("C:\\escaped.txt") << "escaped.txt";
    QTest::newRow("drive, relative") << QByteArray("C:escaped.txt") << "escaped.txt";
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
    QVERIFY(QDir().mkpath(destination));
    const QString archive = root.filePath("pack.zip");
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
    ZipBuilder()
        .file("same.txt", "first copy, the longer one")
        .file("samE.txt", "second") // renamed below: libzip will not write a name twice
        .file("cleaned.txt", "first copy, the longer one")
        .file("./cleaned.txt", "second")
        .write(archive);
    replace_bytes(archive, "samE.txt", "same.txt");

    QVERIFY(zip::extract_all(archive, destination));

    QCOMPARE(tree_listing(destination), QStringList({"cleaned.txt", "same.txt"}));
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
    constexpr int path_count = 97;
    ZipBuilder builder;
    std::map<QString, QByteArray> expected;
    const auto add = [&](const QByteArray& path, int copy, const QByteArray& contents,
                         ZipBuilder::Method method = ZipBuilder::Method::deflate) {
        builder.file(QByteArray("./").repeated(copy) + path, contents, method);
        expected[QString::fromUtf8(path)] = contents;
    };
    constexpr int jar_count = 3;
    const auto jar_name = [](int jar) { return "mods/jar-" + QByteArray::number(jar) + ".jar"; };
    const auto jar_size = [](int jar, int copy) {
        return (4 - jar) * 1024 * 1024 - copy * 100 * 1024;
    };
    for (int jar = 0; jar < jar_count; ++jar)
        add(jar_name(jar), 0, random_bytes(jar_size(jar, 0), jar), ZipBuilder::Method::store);
    for (int position = 0; position < filler_count; ++position) {
        const QByteArray path = "config/" + QByteArray::number(position % 7) + "/file-" +
                                QByteArray::number(position % path_count) + ".toml";
        const QByteArray contents =
            "copy " + QByteArray::number(position) + ' ' + QByteArray((position * 7919) % 500, 'x');
        add(path, position / path_count, contents);
    }
    for (int jar = 0; jar < jar_count; ++jar)
        add(jar_name(jar), 1, random_bytes(jar_size(jar, 1), jar + jar_count),
            ZipBuilder::Method::store);
    builder.write(archive);

    QVERIFY(zip::extract_all(archive, destination));

    QStringList expected_files;
    for (const auto& [path, contents] : expected)
        expected_files.append(path);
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
    QVERIFY(QFile::link(root.filePath("outside.txt"), destination + "/linked.txt"));
    write_file(destination + "/reference", "created the ordinary way");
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
    QCOMPARE(tree_listing(destination), QStringList({"linked.txt", longest_name, "reference"}));
}

void TestZipExtract::accepts_archives_that_strict_checks_refuse_data() {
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
    QTest::addColumn<ArchiveWriter>("write_archive");
    QTest::addColumn<base::FailureKind>("kind");
    QTest::addColumn<base::Cause>("cause");
    // Empty where the failure concerns the archive as a whole.
    QTest::addColumn<QString>("entry");

    // Larger than one read, so the bad CRC only shows once much has been written.
    const QByteArray large = random_bytes(2 * 1024 * 1024);
    QTest::newRow("bad CRC") << ArchiveWriter([large](const QString& path) {
        ZipBuilder().file("keep.txt", large, ZipBuilder::Method::store).write(path);
        corrupt_stored_contents(path, large);
    }) << base::FailureKind::entry_crc_error
                             << base::Cause::other << "keep.txt";
    QTest::newRow("encrypted entry") << ArchiveWriter([](const QString& path) {
        ZipBuilder().encrypted_file("keep.txt", "new contents").write(path);
    }) << base::FailureKind::entry_encrypted
                                     << base::Cause::other << "keep.txt";
    QTest::newRow("unsupported compression method") << ArchiveWriter([](const QString& path) {
        ZipBuilder().file("keep.txt", "new contents").write(path);
        set_compression_method(path, 6); // implode
    }) << base::FailureKind::entry_method_unsupported << base::Cause::other
                                                    << "keep.txt";
    QTest::newRow("size differs from the recorded one") << ArchiveWriter([](const QString& path) {
        ZipBuilder().file("keep.txt", QByteArray("new contents ").repeated(100)).write(path);
        set_central_uncompressed_size(path, 100);
    }) << base::FailureKind::entry_size_mismatch << base::Cause::other
                                                        << "keep.txt";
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
        QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2));
    }) << base::FailureKind::archive_unreadable
                                       << base::Cause::not_a_zip << QString();
    QTest::newRow("empty file") << ArchiveWriter([](const QString& path) { write_file(path, {}); })
                                << base::FailureKind::archive_empty << base::Cause::other << QString();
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
    write_file(destination + "/keep.txt", "old contents");
    write_file(destination + "/folder/inner.txt", "inner");
    const QStringList before = tree_listing(destination);
    write_archive(archive);

    const std::optional<base::Failure> failure = extraction_failure(archive, destination);

    QVERIFY2(failure, "the extraction did not fail");
    QCOMPARE(failure->kind, kind);
    QCOMPARE(failure->cause, cause);
    QCOMPARE(failure->archive, archive);
    QCOMPARE(failure->entry, entry);
    QCOMPARE(tree_listing(destination), before);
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
    QTest::addColumn<bool>("later_entries_written");

    const QByteArray small = random_bytes(20 * 1024, 3);
    const QByteArray large = random_bytes(2 * 1024 * 1024, 4);
    const QByteArray other_small = random_bytes(20 * 1024, 5);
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
    QTest::newRow("damaged copy that a later one replaces")
        << ArchiveWriter([=](const QString& path) {
               write_amid_fillers(path,
                                  {{earlier, stored_file("copy.bin", large)},
                                   {later, stored_file("./copy.bin", other_small)}},
                                  {large});
           })
        << earlier << "copy.bin" << base::FailureKind::entry_crc_error << true;
    QTest::newRow("damaged entry before an unusable name")
        << ArchiveWriter([=](const QString& path) {
               write_amid_fillers(
                   path, {{earlier, stored_file("damaged-earlier", small)}, {later, file("../..")}},
                   {small});
           })
        << earlier << "damaged-earlier" << base::FailureKind::entry_crc_error << true;
    QTest::newRow("unusable name before a damaged entry")
        << ArchiveWriter([=](const QString& path) {
               write_amid_fillers(
                   path, {{earlier, file("../..")}, {later, stored_file("damaged-later", small)}},
                   {small});
           })
        << earlier << "../.." << base::FailureKind::entry_without_usable_name << false;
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
    for (int position = 0; position < failing_position; ++position)
        if (position != earlier)
            QVERIFY2(read_file(destination + '/' + filler_name(position)) ==
                         filler_contents(position),
                     filler_name(position).constData());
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
    recorded.verify(total);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(files_below(destination).size(), 6 + filler_count);
}

QTEST_GUILESS_MAIN(TestZipExtract)
#include "test_zip_extract.moc"

