/*
 * Builds real folder trees, copies them with files::copy_tree() and checks contents, times,
 * permission bits, links, reported failures and progress from outside, with POSIX calls and
 * whole-file reads. init() gives each test and each data row a fresh temporary folder, and path()
 * places the source, the destination and any bystanders in it. Reading a file can move its access
 * time, so where times matter the source's status is taken before the copy and stamps are compared
 * before contents. Copies expected to fail go through copy_failure(), whose parts are compared
 * either in any order or against walk_order().
 */
#include "platform/base/operation_error.h"
#include "platform/base/temporary_files.h"
#include "platform/base/win_path.h"
#include "platform/files/tree_copy.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/file_tree.h"
#include "tests/fixtures/recorded_byte_progress.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

using namespace platform;

namespace {

// Follows links, so for a link this is the status of its target. It aborts on failure because
// QVERIFY, which returns without a value, cannot be used in a function that returns one.
struct stat status_of(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        qFatal("cannot stat %s", qPrintable(path));
    return status;
}

// Times with odd nanoseconds, so a copy that rounds them is caught.
void set_times(const QString& path, time_t accessed, time_t modified) {
    // utimensat() takes the access time first and the modification time second. A failed check
    // below leaves only this helper: the test is marked as failed, but its caller goes on.
    const timespec times[2] = {{accessed, 123456789}, {modified, 987654321}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

void set_mode(const QString& path, mode_t mode) {
    // chmod() ignores the umask, so the file has exactly these bits, unlike a mode given when a
    // file is created.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

bool same_time(const timespec& left, const timespec& right) {
    return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

// Gives nothing when the copy succeeds, so a test must check that there is a failure before
// looking into it.
std::optional<base::Failure> copy_failure(const QString& source, const QString& destination) {
    if (base::Result<void> copied = files::copy_tree(source, destination); !copied)
        return copied.error();
    return std::nullopt;
}

// What each failure of a copy was about, in the order reported.
QList<std::pair<base::FailureKind, QString>> parts_of(const base::Failure& failure) {
    QList<std::pair<base::FailureKind, QString>> parts;
    for (const base::Failure& part : failure.parts)
        parts.append({part.kind, part.path});
    return parts;
}

// Entries below `folder` in the order a depth-first walk meets them, each
// folder's entries in the order the file system lists them.
QStringList walk_order(const QString& folder, const QString& prefix = {}) {
    QStringList entries;
    // The listing is left unsorted on purpose, as the expected order is the file system's own. The
    // System filter matters: links to nothing and pipes are listed only with it, and the failures
    // looked up in this order include both.
    QDirIterator listing(folder,
                         QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (listing.hasNext()) {
        listing.next();
        const QString relative = prefix + listing.fileName();
        entries << relative;
        // A folder comes before its contents, and links to folders are not entered. The prefix
        // builds the relative path: s1 found below "f4/" gives f4/s1, then f4/s1/broken.
        if (listing.fileInfo().isDir() && !listing.fileInfo().isSymLink())
            entries << walk_order(listing.filePath(), relative + u'/');
    }
    return entries;
}

// Takes the source's status and not its path, since the copy has moved the source's access time by
// now. The mask 07777 drops the file type and keeps the permission, set-id and sticky bits:
// 0100640 gives 0640.
void expect_same_stamp(const QString& copy, const struct stat& source) {
    const struct stat copied = status_of(copy);
    QVERIFY2(same_time(copied.st_mtim, source.st_mtim), qPrintable(copy));
    QVERIFY2(same_time(copied.st_atim, source.st_atim), qPrintable(copy));
    QVERIFY2((copied.st_mode & 07777) == (source.st_mode & 07777), qPrintable(copy));
}

} // namespace

class TestTreeCopy : public QObject {
    Q_OBJECT

private slots:
    void init();

    void copies_into_new_destination_with_parents();
    void merges_into_existing_tree_with_times_and_permissions();
    void leaves_out_the_names_asked_at_the_top_only();
    void follows_links_to_files_and_folders();
    void copies_a_file_made_up_as_it_is_read();
    void failed_entries_do_not_stop_the_others();
    void failures_through_a_big_tree_come_in_walk_order();
    void folders_are_stamped_after_the_files_written_into_them();
    void copying_again_rewrites_only_what_differs();
    void link_back_to_an_ancestor_is_reported_not_followed();
    void refuses_before_writing_data();
    void refuses_before_writing();
    void copies_into_a_sibling_sharing_the_name_prefix();
    void progress_counts_up_to_the_total();
    void removes_what_a_killed_run_left_and_nothing_else();

private:
    QString path(const QString& relative) const { return root->filePath(relative); }

    // Optional so that init() can replace it: emplace() first destroys the previous folder along
    // with its files, then makes an empty one.
    std::optional<QTemporaryDir> root;
};

void TestTreeCopy::init() {
    root.emplace();
    QVERIFY(root->isValid());
}

void TestTreeCopy::copies_into_new_destination_with_parents() {
    // 3 MiB and 17 bytes, 3,145,745 in all: the odd tail leaves a short last piece whatever power
    // of two the copy uses as its buffer size.
    const QByteArray big = random_bytes(3 * 1024 * 1024 + 17);
    write_file(path("source/big.bin"), big);
    write_file(path("source/empty"), {});
    write_file(path("source/.hidden"), "hidden");
    // No file lies in it, so a copy that makes folders only on the way to a file would miss it.
    QVERIFY(QDir().mkpath(path("source/empty folder")));

    // The destination is spelled with backslashes and none of its three levels exists yet; the
    // checks below read it back with ordinary slashes.
    QVERIFY(files::copy_tree(path("source"), base::join(root->path(), "instances\\deep\\Pack")));

    const QString destination = path("instances/deep/Pack");
    QCOMPARE(read_file(destination + "/big.bin"), big);
    QCOMPARE(QFileInfo(destination + "/empty").size(), 0);
    QCOMPARE(read_file(destination + "/.hidden"), QByteArray("hidden"));
    QVERIFY(QFileInfo(destination + "/empty folder").isDir());
    QCOMPARE(temporary_files_within(destination), QStringList());
}

void TestTreeCopy::leaves_out_the_names_asked_at_the_top_only() {
    // The same file name stands at the top and inside config: only the top one may be left out.
    // The second name asked for, instance.cfg, is not there at all, which must do no harm.
    write_tree(path("source"), {{"profile.json", "launcher's own"},
                                {"mods/a.jar", "a"},
                                {"config/profile.json", "a mod's"}});
    RecordedByteProgress progress;

    QVERIFY(files::copy_tree(path("source"), path("destination"), progress.callback(),
                             {"profile.json", "instance.cfg"}));

    QCOMPARE(read_tree(path("destination")),
             Tree({{"mods/a.jar", "a"}, {"config/profile.json", "a mod's"}}));
    // Files left out do not count towards the total: "a" is 1 byte and "a mod's" is 7, which makes
    // 8.
    progress.verify(8);
}

void TestTreeCopy::merges_into_existing_tree_with_times_and_permissions() {
    write_file(path("source/a.txt"), "new a");
    write_file(path("source/sub/b.txt"), "new b");
    write_file(path("source/sub/deeper/c.sh"), "#!/bin/sh\n");
    write_file(path("source/linked.txt"), "through no link");
    // Longer than its replacement, so that writing over it without cutting it short would leave a
    // visible tail.
    write_file(path("destination/a.txt"), "old a, longer than the new one");
    write_file(path("destination/keep.txt"), "kept");
    write_file(path("destination/sub/other.txt"), "other");
    write_file(path("outside.txt"), "outside");
    QVERIFY(QFile::link(path("outside.txt"), path("destination/linked.txt")));

    set_mode(path("source/a.txt"), 0640);
    set_mode(path("source/sub/deeper/c.sh"), 0755);
    // Read-only for its owner: a copy that gave its new file this mode and then opened it again
    // for writing would fail, except for root.
    set_mode(path("source/sub/b.txt"), 0400);
    set_mode(path("source/sub/deeper"), 0700);
    set_mode(path("source/sub"), 0750);
    // The empty name stands for the source folder itself. Stamping comes after all the files are
    // written, since adding an entry moves its folder's modification time.
    const QStringList stamped = {"a.txt", "sub/b.txt", "sub/deeper/c.sh", "sub/deeper", "sub", ""};
    // Each entry gets times of its own, 60 seconds apart within an entry and 3600 between entries,
    // so stamps that are swapped or taken from a neighbour are caught.
    time_t when = 1'500'000'000;
    for (const QString& relative : stamped) {
        set_times(path("source/" + relative), when, when + 60);
        when += 3600;
    }

    // Taken before the copy, whose reading moves the source's access times.
    QList<struct stat> source_status;
    for (const QString& relative : stamped)
        source_status << status_of(path("source/" + relative));

    QVERIFY(files::copy_tree(path("source"), path("destination")));

    // Times first: reading a copy could move its access time.
    for (qsizetype index = 0; index < stamped.size(); ++index) {
        const struct stat& source = source_status[index];
        const struct stat copy = status_of(path("destination/" + stamped[index]));
        const QByteArray entry = stamped[index].toUtf8();
        QVERIFY2(same_time(copy.st_mtim, source.st_mtim), entry.constData());
        QVERIFY2(same_time(copy.st_atim, source.st_atim), entry.constData());
        QVERIFY2((copy.st_mode & 07777) == (source.st_mode & 07777), entry.constData());
    }
    QCOMPARE(read_file(path("destination/a.txt")), QByteArray("new a"));
    QCOMPARE(read_file(path("destination/sub/b.txt")), QByteArray("new b"));
    QCOMPARE(read_file(path("destination/sub/deeper/c.sh")), QByteArray("#!/bin/sh\n"));
    // Files that only the destination has belong to the merge's result; this and sub/other.txt
    // would vanish if folders were replaced whole.
    QCOMPARE(read_file(path("destination/keep.txt")), QByteArray("kept"));
    QCOMPARE(read_file(path("destination/sub/other.txt")), QByteArray("other"));
    // A link in the destination is replaced, never written through.
    QVERIFY(!QFileInfo(path("destination/linked.txt")).isSymLink());
    QCOMPARE(read_file(path("destination/linked.txt")), QByteArray("through no link"));
    QCOMPARE(read_file(path("outside.txt")), QByteArray("outside"));
    QCOMPARE(temporary_files_within(path("destination")), QStringList());
}

void TestTreeCopy::follows_links_to_files_and_folders() {
    write_file(path("elsewhere/file.txt"), "linked file");
    write_file(path("elsewhere/folder/inner.txt"), "inside linked folder");
    // An unusual mode, unlikely to come out of a umask by chance.
    set_mode(path("elsewhere/file.txt"), 0604);
    set_times(path("elsewhere/file.txt"), 1'400'000'000, 1'400'000'100);
    QVERIFY(QDir().mkpath(path("source")));
    QVERIFY(QFile::link(path("elsewhere/file.txt"), path("source/file link.txt")));
    // A relative target is resolved from the folder that holds the link, here source, and not from
    // the current directory.
    QVERIFY(QFile::link("../elsewhere/folder", path("source/folder link")));

    QVERIFY(files::copy_tree(path("source"), path("destination")));

    const QFileInfo file_copy(path("destination/file link.txt"));
    QVERIFY(file_copy.isFile() && !file_copy.isSymLink());
    const struct stat copied = status_of(file_copy.filePath());
    // Only the modification time is compared: the target's status is read after the copy, whose
    // reading may have moved the access time.
    QVERIFY(same_time(copied.st_mtim, status_of(path("elsewhere/file.txt")).st_mtim));
    QCOMPARE(copied.st_mode & 07777, mode_t(0604));
    QCOMPARE(read_file(file_copy.filePath()), QByteArray("linked file"));
    const QFileInfo folder_copy(path("destination/folder link"));
    QVERIFY(folder_copy.isDir() && !folder_copy.isSymLink());
    QCOMPARE(read_file(path("destination/folder link/inner.txt")),
             QByteArray("inside linked folder"));
}

// /proc files announce no size and sit on another file system, so the kernel
// will not copy them itself: they must come through by reading.
void TestTreeCopy::copies_a_file_made_up_as_it_is_read() {
    QVERIFY(QDir().mkpath(path("source")));
    // A file of /proc cannot be made in the temporary folder, so a link brings it into the source.
    QVERIFY(QFile::link("/proc/version", path("source/version")));

    QVERIFY(files::copy_tree(path("source"), path("destination")));

    const QByteArray copied = read_file(path("destination/version"));
    // The announced size is 0, so a copy that trusted it would leave an empty file and still
    // report success.
    QVERIFY(!copied.isEmpty());
    QCOMPARE(copied, read_file("/proc/version"));
}

// Each of these really fails for root too: a link to nothing, a file where
// the destination holds a folder, and a folder where it holds a file.
void TestTreeCopy::failed_entries_do_not_stop_the_others() {
    write_file(path("source/a.txt"), "a");
    QVERIFY(QFile::link(path("nowhere"), path("source/broken")));
    write_file(path("source/clash"), "file over a folder");
    write_file(path("source/folder clash/inner.txt"), "never copied");
    write_file(path("source/sub/z.txt"), "z");
    write_file(path("destination/clash/kept.txt"), "kept");
    write_file(path("destination/folder clash"), "a file");

    const std::optional<base::Failure> failure = copy_failure(path("source"), path("destination"));

    // Must come before anything that follows the optional, which is empty when the copy succeeded.
    QVERIFY2(failure, "the copy did not fail");
    // The failure as a whole names the source folder; what went wrong with each entry is in its
    // parts.
    QCOMPARE(failure->kind, base::FailureKind::copies_failed);
    QCOMPARE(failure->path, path("source"));
    // Compared in any order, because the file system decides in which order the three are met.
    const auto parts = parts_of(*failure);
    // Three and not four: the file inside "folder clash" is not reported on its own once its
    // folder could not be made.
    QCOMPARE(parts.size(), 3);
    QVERIFY(parts.contains({base::FailureKind::link_to_nothing, path("source/broken")}));
    // A clash is reported with the destination's path, a link to nothing with the source's.
    QVERIFY(parts.contains({base::FailureKind::file_not_replaced, path("destination/clash")}));
    QVERIFY(
        parts.contains({base::FailureKind::folder_not_created, path("destination/folder clash")}));
    QCOMPARE(read_file(path("destination/a.txt")), QByteArray("a"));
    QCOMPARE(read_file(path("destination/sub/z.txt")), QByteArray("z"));
    QCOMPARE(read_file(path("destination/clash/kept.txt")), QByteArray("kept"));
    QCOMPARE(read_file(path("destination/folder clash")), QByteArray("a file"));
    QVERIFY(!QFileInfo::exists(path("destination/broken")));
    QCOMPARE(temporary_files_within(path("destination")), QStringList());
}

// Files are copied on several threads and fail in whatever order they finish:
// of the files that meet a folder in the destination, the big ones finish
// after the small ones handed out just after them, and the links and the pipe
// fail in the walk itself, before the copies in flight. The report must still
// follow the walk.
void TestTreeCopy::failures_through_a_big_tree_come_in_walk_order() {
    // 6 folders of 60 files make 360 good files, split by even and odd number between s0 and s1.
    // They keep the copying threads busy around the failures.
    for (int folder = 0; folder < 6; ++folder)
        for (int file = 0; file < 60; ++file)
            write_file(path("source/f%1/s%2/file%3").arg(folder).arg(file % 2).arg(file),
                       random_bytes(2000 + file));
    // Three entries that fail in the walk; the 12 clashes added below bring the list to 15.
    QStringList failing = {"f1/broken", "f3/pipe", "f4/s1/broken"};
    for (int clash = 0; clash < 12; ++clash) {
        const QString relative = QStringLiteral("f2/clashes/c%1").arg(clash);
        // Odd clashes are 1000 bytes, even ones a random size below 3 MiB, so neighbours tend to
        // finish out of turn.
        write_file(path("source/" + relative),
                   random_bytes(clash % 2 ? 1000 : QRandomGenerator::global()->bounded(3 << 20)));
        // The folder is not empty, so it cannot simply be swapped for the file.
        write_file(path("destination/" + relative + "/kept.txt"), "a folder where a file goes");
        failing << relative;
    }
    QVERIFY(QFile::link(path("nowhere"), path("source/f1/broken")));
    QVERIFY(QFile::link(path("nowhere"), path("source/f4/s1/broken")));
    // Opening a pipe for reading waits for a writer, and there is none: a copy that tried would
    // hang instead of reporting it.
    QCOMPARE(::mkfifo(QFile::encodeName(path("source/f3/pipe")).constData(), 0644), 0);

    const std::optional<base::Failure> failure = copy_failure(path("source"), path("destination"));

    // The copy only reads the source, so listing it now should give the order the copy's walk met.
    QStringList expected_order = walk_order(path("source"));
    expected_order.removeIf([&](const QString& entry) { return !failing.contains(entry); });
    // Makes sure that every failing name was found in the walk; a missing one would shorten the
    // list and weaken the comparison.
    QCOMPARE(expected_order.size(), failing.size());
    QVERIFY2(failure, "the copy did not fail");
    // Also guards the loop below, which indexes the parts by position.
    QCOMPARE(failure->parts.size(), std::size_t(failing.size()));
    for (qsizetype index = 0; index < expected_order.size(); ++index) {
        const QString& reported = failure->parts[index].path;
        // Only the end of the path is compared, since links and the pipe are reported below the
        // source and clashes below the destination.
        QVERIFY2(reported.endsWith(u'/' + expected_order[index]),
                 qPrintable(expected_order[index] + " out of order: " + reported));
    }
    for (int folder = 0; folder < 6; ++folder)
        for (int file = 0; file < 60; ++file) {
            const QString relative =
                QStringLiteral("f%1/s%2/file%3").arg(folder).arg(file % 2).arg(file);
            QCOMPARE(read_file(path("destination/" + relative)),
                     read_file(path("source/" + relative)));
        }
    QCOMPARE(temporary_files_within(path("destination")), QStringList());
}

// Each folder holds more files than wait in the copy's queue, so some are
// still being written when the walk leaves the folder.
void TestTreeCopy::folders_are_stamped_after_the_files_written_into_them() {
    // Inner folders come before the ones that hold them. The empty name is the source itself: its
    // files are written to "source//file0", which the system reads as source/file0.
    const QStringList folders = {"a/inner", "a", "b/inner", "b", ""};
    for (const QString& folder : folders)
        for (int file = 0; file < 200; ++file)
            write_file(path("source/%1/file%2").arg(folder).arg(file),
                       random_bytes(1000 + file * 7));
    // Takes far longer to write than its neighbours, which are 1000 to 2393 bytes, so it is likely
    // to be still under way when the walk leaves a/inner.
    write_file(path("source/a/inner/last big"), random_bytes(4 * 1024 * 1024));
    time_t when = 1'300'000'000;
    QList<struct stat> source_status;
    for (const QString& folder : folders) {
        // Stamped only now that every file is written, as each new entry moves its folder's
        // modification time. The same effect in the destination is what the test looks for.
        set_times(path("source/" + folder), when, when + 5);
        when += 1000;
    }
    set_mode(path("source/a/inner"), 0700);
    set_mode(path("source/b"), 0750);
    for (const QString& folder : folders)
        source_status << status_of(path("source/" + folder));

    QVERIFY(files::copy_tree(path("source"), path("destination")));

    // A file put in place after its folder was stamped would leave the folder with the present
    // time.
    for (qsizetype index = 0; index < folders.size(); ++index)
        expect_same_stamp(path("destination/" + folders[index]), source_status[index]);
}

// The second copy finds most files already there, byte for byte.
void TestTreeCopy::copying_again_rewrites_only_what_differs() {
    // Each name says what happens to that file between the two copies; "unchanged" is the one that
    // must not be written again.
    const QStringList names = {"unchanged",  "same size and time", "mode moved", "access moved",
                               "now a link", "hard-linked",        "longer"};
    for (const QString& name : names)
        write_file(path("source/sub/" + name), "contents of " + name.toUtf8());
    QVERIFY(files::copy_tree(path("source"), path("destination")));

    // Tools that give every file one fixed time make a changed file look the same.
    const struct stat before_change = status_of(path("source/sub/same size and time"));
    // The same 30 characters in capitals: size and, once put back below, times agree with the
    // first copy, so only comparing the bytes shows the change.
    write_file(path("source/sub/same size and time"), "CONTENTS OF SAME SIZE AND TIME");
    const timespec unchanged_times[2] = {before_change.st_atim, before_change.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD,
                         QFile::encodeName(path("source/sub/same size and time")).constData(),
                         unchanged_times, 0),
             0);
    write_file(path("source/sub/longer"), "contents of longer, now longer");
    // Changed in the destination only: the contents still match and just the mode has to be put
    // right.
    set_mode(path("destination/sub/mode moved"), 0600);
    // UTIME_OMIT leaves the modification time alone, so the access time is all that differs.
    const timespec only_access_moved[2] = {{1'000'000'000, 0}, {0, UTIME_OMIT}};
    QCOMPARE(::utimensat(AT_FDCWD,
                         QFile::encodeName(path("destination/sub/access moved")).constData(),
                         only_access_moved, 0),
             0);
    // Same bytes, same time, but through a link: the link goes, the file it
    // points to stays as it is.
    QVERIFY(QFile::rename(path("destination/sub/now a link"), path("outside")));
    QVERIFY(QFile::link(path("outside"), path("destination/sub/now a link")));
    // A file with a second name elsewhere is replaced rather than restamped,
    // so that the other name keeps its own permission bits.
    QCOMPARE(::link(QFile::encodeName(path("destination/sub/hard-linked")).constData(),
                    QFile::encodeName(path("outside hard link")).constData()),
             0);
    // Both names share one file, so this changes the mode of the destination's copy as well and
    // gives the second copy something to correct.
    set_mode(path("outside hard link"), 0600);
    // A file replaced by a new one normally gets another inode, so the same number afterwards
    // shows that this one stayed in place.
    const ino_t unchanged_inode = status_of(path("destination/sub/unchanged")).st_ino;
    QList<struct stat> source_status;
    for (const QString& name : names)
        source_status << status_of(path("source/sub/" + name));

    QVERIFY(files::copy_tree(path("source"), path("destination")));

    for (qsizetype index = 0; index < names.size(); ++index) {
        const QString copy = path("destination/sub/" + names[index]);
        // Stamps before contents: the read on the next line may move the copy's access time.
        expect_same_stamp(copy, source_status[index]);
        QCOMPARE(read_file(copy), read_file(path("source/sub/" + names[index])));
    }
    QCOMPARE(status_of(path("destination/sub/unchanged")).st_ino, unchanged_inode);
    QVERIFY(!QFileInfo(path("destination/sub/now a link")).isSymLink());
    QCOMPARE(read_file(path("outside")), QByteArray("contents of now a link"));
    QCOMPARE(status_of(path("outside hard link")).st_mode & 07777, mode_t(0600));
}

void TestTreeCopy::link_back_to_an_ancestor_is_reported_not_followed() {
    write_file(path("source/sub/file.txt"), "file");
    // From source/sub, ".." is source, and "." below is source again. Followed, either would lead
    // the walk round without end.
    QVERIFY(QFile::link("..", path("source/sub/loop")));
    QVERIFY(QFile::link(".", path("source/self")));

    const std::optional<base::Failure> failure = copy_failure(path("source"), path("destination"));

    QVERIFY2(failure, "the copy did not fail");
    const auto parts = parts_of(*failure);
    // Each loop is reported exactly once, so neither link was followed for even one round.
    QCOMPARE(parts.size(), 2);
    QVERIFY(parts.contains({base::FailureKind::link_loop, path("source/sub/loop")}));
    QVERIFY(parts.contains({base::FailureKind::link_loop, path("source/self")}));
    QCOMPARE(read_file(path("destination/sub/file.txt")), QByteArray("file"));
    QVERIFY(!QFileInfo::exists(path("destination/sub/loop")));
}

// Names are relative to the temporary folder and joined to it in the test, because that folder
// changes with each row.
void TestTreeCopy::refuses_before_writing_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<base::FailureKind>("kind");

    const base::FailureKind inside = base::FailureKind::destination_inside_source;
    QTest::newRow("destination is the source") << "source"
                                               << "source" << inside;
    // The text differs from the source's although the folder is the same, so comparing the two
    // strings is not enough.
    QTest::newRow("destination is the source, other spelling") << "source"
                                                               << "source/sub/.." << inside;
    // Neither new nor Pack exists yet, so the check has to work for a path that cannot be looked
    // up as a whole.
    QTest::newRow("new folder inside") << "source"
                                       << "source\\new\\Pack" << inside;
    QTest::newRow("existing folder inside") << "source"
                                            << "source/sub" << inside;
    // The path as written lies outside the source. Only resolving the link, with x still missing
    // behind it, shows that it leads inside.
    QTest::newRow("through a link into the source") << "source"
                                                    << "link to source/x" << inside;
    QTest::newRow("source missing") << "missing"
                                    << "destination" << base::FailureKind::source_not_a_folder;
    QTest::newRow("source is a file") << "file.txt"
                                      << "destination" << base::FailureKind::source_not_a_folder;
    QTest::newRow("destination is a file") << "source"
                                           << "file.txt" << base::FailureKind::folder_not_created;
}

void TestTreeCopy::refuses_before_writing() {
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(base::FailureKind, kind);
    write_file(path("source/sub/a.txt"), "a");
    write_file(path("file.txt"), "file");
    QVERIFY(QFile::link(path("source"), path("link to source")));
    // Lists every name below the root, sorted so that two listings can be compared. Links are
    // listed but not entered, which keeps "link to source" from showing the source twice.
    const auto listing = [this] {
        QStringList entries;
        QDirIterator all(root->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
        while (all.hasNext())
            entries << all.next();
        entries.sort();
        return entries;
    };
    const QStringList before = listing();

    const std::optional<base::Failure> failure =
        copy_failure(base::join(root->path(), source), base::join(root->path(), destination));

    QVERIFY2(failure, "the copy did not fail");
    // The refusal is the failure's own kind, not copies_failed with parts, as nothing has been
    // attempted yet.
    QCOMPARE(failure->kind, kind);
    QCOMPARE(listing(), before);
}

void TestTreeCopy::copies_into_a_sibling_sharing_the_name_prefix() {
    write_file(path("Pack/a.txt"), "a");

    // "Pack2" begins with "Pack", so a test for a destination inside the source that compared bare
    // text would refuse this copy. The comparison has to stop at a folder boundary.
    QVERIFY(files::copy_tree(path("Pack"), path("Pack2")));

    QCOMPARE(read_file(path("Pack2/a.txt")), QByteArray("a"));
}

// The copying threads report through one throttle: counts only grow, come no
// oftener than ten times a second (plus the first and the last), and the last
// is the size of every file, those reached through links and those already
// in place included.
void TestTreeCopy::progress_counts_up_to_the_total() {
    qint64 total = 0;
    // Adds to the total as it writes, so the expected size follows the files made below: 8,388,608
    // bytes of mods, 44,850 of config and 14 behind the link, 8,433,472 in all.
    const auto add_file = [&](const QString& relative, const QByteArray& contents) {
        write_file(path(relative), contents);
        total += contents.size();
    };
    for (int file = 0; file < 4; ++file)
        add_file(QStringLiteral("source/mods/%1.jar").arg(file), random_bytes(2 * 1024 * 1024));
    // Sizes run from 0 to 299 bytes, so an empty file is among those counted.
    for (int file = 0; file < 300; ++file)
        add_file(QStringLiteral("source/config/%1.toml").arg(file), QByteArray(file, 'x'));
    add_file("elsewhere/linked.txt", "through a link");
    QVERIFY(QFile::link(path("elsewhere/linked.txt"), path("source/linked.txt")));
    // Puts the 300 config files in place beforehand. The copy watched below finds them there and
    // must still count their bytes.
    QVERIFY(files::copy_tree(path("source/config"), path("destination/config")));

    RecordedByteProgress recorded;
    QVERIFY(files::copy_tree(path("source"), path("destination"), recorded.callback()));
    recorded.verify(total);
    // A check that fails inside verify() returns only from verify(), so the test has to stop by
    // itself.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(read_file(path("destination/linked.txt")), QByteArray("through a link"));
}

// A run killed part-way leaves the files it was writing under their temporary
// names, in any folder of the instance; names that only look like them, a
// folder or a link among them, belong to someone else.
void TestTreeCopy::removes_what_a_killed_run_left_and_nothing_else() {
    write_file(path("source/a.txt"), "a");
    write_file(path("source/sub/b.txt"), "b");
    const QStringList left_by_killed_run = {
        base::temporary_file_beside(path("destination")),
        base::temporary_file_beside(path("destination/sub")),
        base::temporary_file_beside(path("destination/sub")),
    };
    for (const QString& left : left_by_killed_run)
        write_file(left, "half of a file");
    // Each breaks the pattern in one respect: capital digits, 15 digits, a character in front, an
    // ending after .part, .parts, and 17 digits instead of 16.
    const QStringList look_alikes = {
        ".new-0123456789ABCDEF.part",  ".new-0123456789abcde.part",
        "x.new-0123456789abcdef.part", ".new-0123456789abcdef.part.bak",
        ".new-0123456789abcdef.parts", ".new-0123456789abcdef0.part"};
    for (const QString& name : look_alikes)
        write_file(path("destination/sub/" + name), "kept");
    // The name fits the pattern exactly, but it is a folder, so the name alone must not decide.
    QVERIFY(QDir().mkpath(path("destination/.new-00000000000000aa.part")));
    write_file(path("outside"), "kept");
    // Fits the pattern too. Both the link and the file it points to have to stay.
    QVERIFY(QFile::link(path("outside"), path("destination/sub/.new-00000000000000bb.part")));

    QVERIFY(files::copy_tree(path("source"), path("destination")));

    // One leftover was named for the destination and two for its subfolder, so cleaning up at the
    // top alone would not pass.
    for (const QString& left : left_by_killed_run)
        QVERIFY2(!QFileInfo::exists(left), qPrintable(left));
    for (const QString& name : look_alikes)
        QCOMPARE(read_file(path("destination/sub/" + name)), QByteArray("kept"));
    QVERIFY(QFileInfo(path("destination/.new-00000000000000aa.part")).isDir());
    QVERIFY(QFileInfo(path("destination/sub/.new-00000000000000bb.part")).isSymLink());
    QCOMPARE(read_file(path("outside")), QByteArray("kept"));
    QCOMPARE(read_file(path("destination/sub/b.txt")), QByteArray("b"));
}

// No window is involved, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestTreeCopy)
#include "test_tree_copy.moc"
