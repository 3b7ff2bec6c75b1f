// The three jobs run for real on the installer's worker: archives built here,
// folders in temporary folders, the local fake Drive service for downloads.
// Each run is watched through what its progress window painted.

#include "app/interface.h"
#include "platform/base/win_path.h"
#include "platform/net/http.h"
#include "platform/net/resume_policy.h"
#include "tests/fixtures/fake_drive_server.h"
#include "tests/fixtures/file_contents.h"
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

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

using namespace platform;

namespace {

// The one tree behind every good source: laid out as a folder, zipped under several names, and
// compared with what an install leaves.
const Tree pack = {
    {"mods/a.jar", QByteArray(200'000, 'j')},
    {"config/b.toml", "enabled = true\n"},
    {"options.txt", "fov:70\n"},
};

// Failure tests wait for a message that starts with this text, then compare the whole message with
// this prefix plus the expected reason.
const QString failure_prefix = QStringLiteral("❌ Échec de l'installation : ");

// A folder where new entries can be made but none removed, for root as well:
// the file system's append-only flag. Cleared and the folder removed when the
// guard goes. is_set() is false where the flag cannot be set.
class AppendOnlyFolder {
public:
    // The folder is made before the flag is set on it, and set_ keeps the outcome so that the
    // destructor clears only a flag that was really set.
    explicit AppendOnlyFolder(const QString& path) : path_(path) {
        QDir().mkpath(path_);
        set_ = set_flag(true);
    }
    // The flag must be cleared first: while it is set, the system refuses to remove the folder's
    // entries, for root too, and removeRecursively() would leave them behind.
    ~AppendOnlyFolder() {
        if (set_)
            set_flag(false);
        QDir(path_).removeRecursively();
    }
    // A copy would clear the flag and remove the folder while the first guard is still relied on.
    AppendOnlyFolder(const AppendOnlyFolder&) = delete;
    AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;

    bool is_set() const { return set_; }

private:
    // Sets or clears the flag and tells whether that worked. It answers false when the folder
    // cannot be opened, when either ioctl fails, and on systems other than Linux.
    bool set_flag([[maybe_unused]] bool on) const {
#ifdef Q_OS_LINUX
        const int folder = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY);
        if (folder < 0)
            return false;
        // The kernel reads and writes an int for these two requests, although their macros are
        // declared with long.
        int flags = 0;
        bool done = ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            // The flags are read first and written back with one bit changed, so the folder's
            // other attributes survive. With FS_APPEND_FL being 0x20, 0x80000 becomes 0x80020 when
            // setting and goes back to 0x80000 when clearing.
            flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
            done = ::ioctl(folder, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(folder);
        return done;
#else
        return false;
#endif
    }

    QString path_;
    bool set_ = false;
};

} // namespace

// Qt Test runs initTestCase() once, before any data function, so rows may already ask drive_ for
// links. init() then runs before each row and gives it its own instances folder; the sources, the
// servers and the temporary area are shared by all rows.
class TestTransferJobs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void installs_the_pack_data();
    void installs_the_pack();
    void failure_is_shown_and_cleaned_up_data();
    void failure_is_shown_and_cleaned_up();
    void network_fault_fails_cleanly_data();
    void network_fault_fails_cleanly();
    void temporary_folder_that_stays_fails_the_job_data();
    void temporary_folder_that_stays_fails_the_job();

private:
    QString path(const QString& relative) const { return scratch_.filePath(relative); }

    // Declared before the servers, hence destroyed after them: the folder they serve from outlives
    // them.
    QTemporaryDir scratch_;
    // Optional because a server can only be made once initTestCase() has written the folder it
    // serves.
    std::optional<FakeDriveServer> drive_;
    std::optional<FakeDriveServer> untrusted_drive_;
    QString instances_;
    QString temporary_area_;
};

void TestTransferJobs::initTestCase() {
    QVERIFY(scratch_.isValid());
    // The download's private folder is made in the system's temporary area:
    // point it here to see that nothing is left behind.
    temporary_area_ = path("tmp");
    // Done before any job runs; the later checks that this area is empty mean nothing if jobs put
    // their folders elsewhere.
    QVERIFY(use_as_temporary_area(temporary_area_));

    write_tree(path("sources/My.Pack"), pack);
    write_zip(path("sources/Pack.1.2.zip"), pack);
    write_zip(path("sources/My Pack .zip"), pack);
    write_zip(path("sources/Pack..zip"), pack);
    write_zip(path("served/Pack.zip"), pack);
    // Plain text under a .zip name, so the file opens but cannot be read as an archive.
    write_file(path("sources/Broken.zip"), "this is no archive");
    drive_.emplace(path("served"));
    drive_->export_environment();
    // Serves the same folder as drive_ and differs only in its certificate, so a refusal can only
    // be due to that certificate.
    untrusted_drive_.emplace(path("served"), FakeDriveServer::Certificate::untrusted);
    // Every resume still happens, only sooner; a stall is given up on sooner.
    net::set_resume_policy({5, std::chrono::milliseconds(10)});
    net::set_limits({std::chrono::seconds(5), std::chrono::seconds(2)});
}

void TestTransferJobs::init() {
    // The row's tag names the folder, with dashes for blanks: "small file from Drive" gives
    // instances-small-file-from-Drive. No row can then see what another installed.
    instances_ = path("instances-%1").arg(QTest::currentDataTag()).replace(' ', '-');
    QVERIFY(QDir().mkpath(instances_));
}

// The filename column is filled only for Drive rows, since a link does not carry the name; a local
// source is named by its own path. The painted column is the exact list of reports, in order.
void TestTransferJobs::installs_the_pack_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QStringList>("painted");

    // A download has three equal steps, so they start at 0, at 100/3 = 33 and at 200/3, rounded to
    // 67. A local job has a single step and goes from 0 straight to 100.
    const QStringList download_reports = {"0 Lancement...", "0 Téléchargement de Google Drive...",
                                          "33 Extraction du .zip vers le dossier des instances",
                                          "67 Suppression du .zip originel", "100 Terminé"};

    // A folder has no extension to lose: cutting at the last dot would turn My.Pack into My.
    QTest::newRow("folder keeps its whole name")
        << Kind::folder << path("sources/My.Pack") << QString() << "My.Pack"
        << QStringList{"0 Lancement...", "0 Copie du dossier vers le dossier des instances",
                       "100 Terminé"};
    // Only what follows the last dot goes, so Pack.1.2.zip gives Pack.1.2 and not Pack.
    QTest::newRow("zip loses its last extension")
        << Kind::zip << path("sources/Pack.1.2.zip") << QString() << "Pack.1.2"
        << QStringList{"0 Lancement...", "0 Extraction du .zip vers le dossier des instances",
                       "100 Terminé"};
    // Every slash becomes a backslash, the leading one included, so the job has to translate the
    // whole path before it can open the archive.
    QTest::newRow("zip given as a Windows path")
        << Kind::zip << path("sources\\Pack.1.2.zip").replace('/', '\\') << QString() << "Pack.1.2"
        << QStringList{"0 Lancement...", "0 Extraction du .zip vers le dossier des instances",
                       "100 Terminé"};
    // Windows would drop the blank or the dot left at the end of the stem.
    QTest::newRow("zip stem ending in a blank")
        << Kind::zip << path("sources/My Pack .zip") << QString() << "My Pack"
        << QStringList{"0 Lancement...", "0 Extraction du .zip vers le dossier des instances",
                       "100 Terminé"};
    // Cutting .zip from "Pack..zip" leaves "Pack.", whose final dot must go as well.
    QTest::newRow("zip stem ending in a dot")
        << Kind::zip << path("sources/Pack..zip") << QString() << "Pack"
        << QStringList{"0 Lancement...", "0 Extraction du .zip vers le dossier des instances",
                       "100 Terminé"};
    // The final dot has to be dropped before the extension is cut. In the other order "Pack.zip."
    // would lose only its last dot and the folder would be called Pack.zip.
    QTest::newRow("Drive name ending in a dot")
        << Kind::google_drive << drive_->direct_link("file-Pack.zip") << "Pack.zip."
        << "Pack" << download_reports;
    QTest::newRow("Drive name with a character Windows refuses")
        << Kind::google_drive << drive_->direct_link("file-Pack.zip") << "Pack v2?.zip"
        << "Pack v2_" << download_reports;
    // Windows reserves "con", in any case and with any extension, so the stem gets an underscore
    // in front.
    QTest::newRow("Drive name of a device")
        << Kind::google_drive << drive_->direct_link("file-Pack.zip") << "con.zip"
        << "_con" << download_reports;
    QTest::newRow("small file from Drive")
        << Kind::google_drive << drive_->direct_link("file-Pack.zip") << "Pack.zip"
        << "Pack" << download_reports;
    // Expects the same reports as the small file: getting past the warning page is no step of its
    // own for the player.
    QTest::newRow("large file behind the scan warning")
        << Kind::google_drive << drive_->direct_link("warn-Pack.zip") << "Pack.zip"
        << "Pack" << download_reports;
    QTest::newRow("page without a name")
        << Kind::google_drive << drive_->direct_link("file-Pack.zip")
        << "Instance de Google Drive.zip"
        << "Instance de Google Drive" << download_reports;
}

void TestTransferJobs::installs_the_pack() {
    QFETCH(Kind, kind);
    QFETCH(QString, source);
    QFETCH(QString, filename);
    QFETCH(QString, instance);
    QFETCH(QStringList, painted);

    // A second install merges: same names overwritten, other files kept.
    write_tree(instances_ + '/' + instance, {{"options.txt", "old"}, {"saves/world.dat", "keep"}});

    // The run goes on in another thread while the QTRY macro keeps this thread's event loop
    // turning, which the progress window needs in order to be painted.
    JobRun run(kind, source, filename);
    run.start(instances_);
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30'000);

    // The pack's options.txt wins over the "old" one written above, while saves/world.dat, which
    // the pack does not hold, must survive.
    Tree expected = pack;
    expected["saves/world.dat"] = "keep";
    // The instance must be the only entry: a second one would mean a wrongly derived name or
    // something left half done.
    QCOMPARE(entries_of(instances_), QStringList{instance});
    QCOMPARE(read_tree(instances_ + '/' + instance), expected);
    QCOMPARE(run.reports(), painted);
    // Between the reports the bar only moves on, within each step's share.
    QList<int> values = run.values();
    QVERIFY2(std::is_sorted(values.begin(), values.end()), qPrintable(run.painted().join('\n')));
    QCOMPARE(values.last(), 100);
    QCOMPARE(entries_of(temporary_area_), QStringList());
    // A Drive source is a link and has no local file to look for. to_native() turns the row with
    // backslashes back into a path that can be looked up.
    if (kind != Kind::google_drive)
        QVERIFY2(QFile::exists(base::to_native(source)), "the local source stays in place");
}

// Each reason is the full text shown after the prefix, so these rows also pin down the wording and
// the name quoted in it.
void TestTransferJobs::failure_is_shown_and_cleaned_up_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("instances_left");

    QTest::newRow("file missing on Drive")
        << Kind::google_drive << drive_->direct_link("missing") << "Pack.zip"
        << typeset("Google Drive ne trouve pas « Pack.zip » : le fichier n'existe pas ou n'est "
                   "plus partagé. Vérifiez le lien.")
        << QStringList();
    // Dropping trailing dots and blanks from ". ." leaves nothing at all, so there is no folder
    // name to fall back on.
    QTest::newRow("Drive name of dots only")
        << Kind::google_drive << drive_->direct_link("file-Pack.zip") << ". ."
        << typeset("« . . » ne donne aucun nom de dossier ou de fichier utilisable.")
        << QStringList();
    QTest::newRow("Drive name of a folder path")
        << Kind::google_drive << drive_->direct_link("file-Pack.zip") << "x\\..\\"
        << typeset("« x\\..\\ » ne donne aucun nom de dossier ou de fichier utilisable.")
        << QStringList();
    QTest::newRow("zip that is no archive")
        << Kind::zip << path("sources/Broken.zip") << QString()
        << typeset("Impossible d'ouvrir l'archive « Broken.zip » : ce n'est pas un fichier .zip "
                   "valide.")
        << QStringList();
    QTest::newRow("missing zip")
        << Kind::zip << path("sources/Gone.zip") << QString()
        << typeset("Impossible d'ouvrir l'archive « Gone.zip » : le fichier est introuvable.")
        << QStringList();
    // The instances folder lies below scratch_, so copying scratch_ into it would copy the copy as
    // well. The folder's name is random, hence a message put together here.
    QTest::newRow("folder holding the instances folder")
        << Kind::folder << scratch_.path() << QString()
        << typeset("Impossible de copier le dossier « " + QFileInfo(scratch_.path()).fileName() +
                   " » : le dossier des instances se trouve à l'intérieur. Choisissez un autre "
                   "dossier.")
        << QStringList();
}

void TestTransferJobs::failure_is_shown_and_cleaned_up() {
    QFETCH(Kind, kind);
    QFETCH(QString, source);
    QFETCH(QString, filename);
    QFETCH(QString, reason);
    QFETCH(QStringList, instances_left);

    JobRun run(kind, source, filename);
    run.start(instances_);
    // Waits for the message and not for finished(), which stays false when a job fails.
    QTRY_VERIFY_WITH_TIMEOUT(run.shown_message().startsWith(failure_prefix), 30'000);

    QCOMPARE(run.shown_message(), failure_prefix + reason);
    QVERIFY(!run.painted().contains(QStringLiteral("100 Terminé")));
    // Tried repeatedly because the window may come back a little after the message is shown.
    QTRY_VERIFY(run.main_window_given_back());
    QVERIFY(!run.finished());
    QCOMPARE(entries_of(instances_), instances_left);
    for (const QString& folder : instances_left)
        QCOMPARE(entries_of(instances_ + '/' + folder), QStringList());
    // A failed download must clear its private folder too, not only a successful one.
    QCOMPARE(entries_of(temporary_area_), QStringList());
}

void TestTransferJobs::network_fault_fails_cleanly_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("reason");

    // The first attempt and the 5 resumes allowed by the policy set in initTestCase() make 6 cuts
    // in a row. Changing that policy changes this text.
    const QString cut_six_times =
        typeset("La connexion a coupé le téléchargement de « Pack.zip » 6 fois de suite. "
                "Vérifiez votre connexion à Internet, puis réessayez.");
    QTest::newRow("connection reset for good")
        << drive_->direct_link("flaky-Pack.zip&cut=50&how=reset") << cut_six_times;
    // Ends within the test's time-out thanks to the short limits given in initTestCase().
    QTest::newRow("server that stalls")
        << drive_->direct_link("stall")
        << typeset("Le serveur ne répond plus pendant le téléchargement de « Pack.zip ». "
                   "Réessayez plus tard.");
    QTest::newRow("download always cut short")
        << drive_->direct_link("short-Pack.zip") << cut_six_times;
    // The same words whatever TLS library libcurl refuses with: OpenSSL or Schannel.
    QTest::newRow("untrusted certificate")
        << untrusted_drive_->direct_link("file-Pack.zip")
        << typeset("Connexion sécurisée refusée pour le téléchargement de « Pack.zip » : le "
                   "certificat du serveur n'est pas reconnu. Vérifiez la date de l'ordinateur et "
                   "votre réseau.");
    QTest::newRow("redirect loop")
        << drive_->direct_link("redirect-loop")
        << typeset("Le serveur renvoie sans fin d'une adresse à l'autre pour le téléchargement "
                   "de « Pack.zip ».");
    QTest::newRow("Drive quota exceeded")
        << drive_->direct_link("quota-Pack.zip")
        << typeset("Google Drive refuse le téléchargement de « Pack.zip » : trop d'utilisateurs "
                   "ont téléchargé ce fichier récemment. Réessayez plus tard.");
    // The server does answer here, but with a page; saving it as the archive would later give a
    // misleading complaint about a broken .zip.
    QTest::newRow("web page instead of the file")
        << drive_->direct_link("page")
        << typeset("Google Drive a envoyé une page web au lieu de « Pack.zip ». Vérifiez que le "
                   "lien mène à un fichier .zip partagé.");
}

// Whatever the network does, the player is told, gets the window back, and
// the instance installed before is left exactly as it was.
void TestTransferJobs::network_fault_fails_cleanly() {
    QFETCH(QString, link);
    QFETCH(QString, reason);
    const Tree installed_before = {{"options.txt", "old"}, {"saves/world.dat", "keep"}};
    // Same folder name as the download would install into, so a job that touched it before having
    // the whole archive would show in the comparison below.
    write_tree(instances_ + "/Pack", installed_before);

    JobRun run(Kind::google_drive, link, "Pack.zip");
    run.start(instances_);
    QTRY_VERIFY_WITH_TIMEOUT(run.shown_message().startsWith(failure_prefix), 30'000);

    QCOMPARE(run.shown_message(), failure_prefix + reason);
    QTRY_VERIFY(run.main_window_given_back());
    QVERIFY(!run.finished());
    QCOMPARE(entries_of(instances_), QStringList{"Pack"});
    QCOMPARE(read_tree(instances_ + "/Pack"), installed_before);
    QCOMPARE(entries_of(temporary_area_), QStringList());
}

void TestTransferJobs::temporary_folder_that_stays_fails_the_job_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("first_reason");
    QTest::addColumn<QStringList>("painted");
    QTest::addColumn<QStringList>("instances_left");

    // An empty first_reason means that every other step succeeded: the pack is installed and the
    // last report is 67, but 100 is never painted.
    QTest::newRow("after the last step")
        << "file-Pack.zip" << QString()
        << QStringList{"0 Lancement...", "0 Téléchargement de Google Drive...",
                       "33 Extraction du .zip vers le dossier des instances",
                       "67 Suppression du .zip originel"}
        << QStringList{"Pack"};
    QTest::newRow("after a refused download")
        << "missing"
        << typeset("Google Drive ne trouve pas « Pack.zip » : le fichier n'existe pas ou n'est "
                   "plus partagé. Vérifiez le lien.")
        << QStringList{"0 Lancement...", "0 Téléchargement de Google Drive..."} << QStringList();
}

// The job's own failure stays the first thing said; the folder left behind is
// said too, and the job fails even when every other step went well.
void TestTransferJobs::temporary_folder_that_stays_fails_the_job() {
    QFETCH(QString, id);
    QFETCH(QString, first_reason);
    QFETCH(QStringList, painted);
    QFETCH(QStringList, instances_left);

    const QString area = path("tmp-no-removal-%1").arg(QTest::currentDataTag()).replace(' ', '-');
    // Declared before the scope guard, so on leaving, TMPDIR is first pointed back and only then
    // is this folder unlocked and removed.
    const AppendOnlyFolder no_removal(area);
    if (!no_removal.is_set())
        QSKIP("this file system or user cannot make a folder append-only");
    // Qt takes the temporary folder from TMPDIR on Unix. The flag exists only on Linux here, so
    // other systems have already skipped the test.
    qputenv("TMPDIR", area.toLocal8Bit());
    const auto restore_temporary_area =
        qScopeGuard([this] { qputenv("TMPDIR", temporary_area_.toLocal8Bit()); });

    {
        // The inner block ends the run before the installed files are read and before the area is
        // taken away.
        JobRun run(Kind::google_drive, drive_->direct_link(id), "Pack.zip");
        run.start(instances_);
        QTRY_VERIFY_WITH_TIMEOUT(run.shown_message().startsWith(failure_prefix), 30'000);

        const QString message = run.shown_message();
        const QStringList left = entries_of(area);
        // Append-only lets the job make its private folder but not remove it, so exactly one is
        // left.
        QCOMPARE(left.size(), 1);
        // The flag protects only the area's own entries. What lay inside the private folder could
        // still be deleted, and must have been.
        QCOMPARE(entries_of(area + '/' + left.first()), QStringList());
        // Starts in the middle of a word, because the sentence opens with "Le" when it stands
        // alone and with "De plus, le" when it follows another reason.
        const QString removal = typeset("e dossier temporaire « %1/%2 » n'a pas pu être supprimé. "
                                        "Vous pouvez le supprimer vous-même.")
                                    .arg(area, left.first());
        const QString expected = first_reason.isEmpty()
                                     ? u'L' + removal
                                     : first_reason + QStringLiteral(" De plus, l") + removal;
        QCOMPARE(message, failure_prefix + expected);
        // The failure message is among the reports too; without it, what remains is the progress
        // to compare.
        QStringList reports = run.reports();
        reports.removeIf([](const QString& shown) { return shown.contains(failure_prefix); });
        QCOMPARE(reports, painted);
        QTRY_VERIFY(run.main_window_given_back());
        QVERIFY(!run.finished());
    }
    QCOMPARE(entries_of(instances_), instances_left);
    for (const QString& folder : instances_left)
        QCOMPARE(read_tree(instances_ + '/' + folder), pack);
}

// Runs with a full application object, as the jobs under test paint windows.
QTEST_MAIN(TestTransferJobs)
#include "test_transfer_jobs.moc"
