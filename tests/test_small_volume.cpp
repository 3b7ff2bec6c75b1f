// Jobs onto a volume too small for them, made for real: a tmpfs mounted in a
// mount namespace of the test's own (CTest runs it under `unshare -rm`).

#include "platform/base/operation_error.h"
#include "platform/files/tree_copy.h"
#include "platform/zip/extract.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/file_tree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>

using namespace platform;

namespace {

// A tmpfs of the given size ("8m") at path, for the life of the object.
class SmallVolume {
public:
    SmallVolume(const QString& path, const QByteArray& size) : path_(path) {
        QDir().mkpath(path_);
        mounted_ = ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", 0,
                           ("size=" + size).constData()) == 0;
    }
    ~SmallVolume() {
        if (mounted_)
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool is_mounted() const { return mounted_; }

private:
    QString path_;
    bool mounted_ = false;
};

#define REQUIRE_MOUNTED(volume)                                                                    \
    if (!(volume).is_mounted())                                                                    \
    QSKIP("mounting needs a mount namespace of the test's own: run it under `unshare -rm`")

const Tree big_pack = {
    {"mods/a.jar", random_bytes(5 << 20, 1)},
    {"mods/b.jar", random_bytes(5 << 20, 2)},
    {"config/c.toml", "enabled = true\n"},
};

} // namespace

class TestSmallVolume : public QObject {
    Q_OBJECT

private slots:
    void too_large_a_pack_writes_nothing_data();
    void too_large_a_pack_writes_nothing();
    void update_that_fits_is_not_refused_data();
    void update_that_fits_is_not_refused();

private:
    // Installs pack into instance: the folder source, as it stands, or an
    // archive of pack written beside it.
    static base::Result<void> install(const Tree& pack, const QString& source,
                                      const QString& instance, bool from_archive);
    QString path(const QString& relative) const { return scratch_.filePath(relative); }

    QTemporaryDir scratch_;
};

// 10 MiB onto 8 MiB: refused before the first byte, the instance folder
// left as it was.
void TestSmallVolume::too_large_a_pack_writes_nothing_data() {
    QTest::addColumn<bool>("from_archive");
    QTest::newRow("folder copy") << false;
    QTest::newRow("extraction") << true;
}

void TestSmallVolume::too_large_a_pack_writes_nothing() {
    QFETCH(bool, from_archive);
    const QString volume = path(QTest::currentDataTag()).replace(' ', '-');
    const SmallVolume small(volume, "8m");
    REQUIRE_MOUNTED(small);
    const QString instance = volume + "/instances/Pack";
    QVERIFY(QDir().mkpath(instance));

    const QString source = path("Pack");
    base::Result<void> outcome;
    if (from_archive) {
        write_zip(source + ".zip", big_pack, ZipBuilder::Method::store);
        outcome = zip::extract_all(source + ".zip", instance);
    } else {
        write_tree(source, big_pack);
        outcome = files::copy_tree(source, instance);
    }

    QVERIFY(!outcome);
    QCOMPARE(outcome.error().kind, base::FailureKind::not_enough_space);
    QVERIFY(outcome.error().number > outcome.error().second_number);
    QCOMPARE(entries_of(instance), QStringList());
}

// 100 MiB, 64 of them kept free for the system: a second install of a
// 24 MiB pack in which one jar and one setting changed fits, though the whole
// pack a second time would not once the first install is there. The
// extraction writes every file again, each beside the one it replaces, but
// only a few at a time.
void TestSmallVolume::update_that_fits_is_not_refused_data() {
    QTest::addColumn<bool>("from_archive");
    QTest::newRow("folder copy") << false;
    QTest::newRow("extraction") << true;
}

void TestSmallVolume::update_that_fits_is_not_refused() {
    QFETCH(bool, from_archive);
    const QString volume =
        path(QStringLiteral("update-") + QTest::currentDataTag()).replace(' ', '-');
    const SmallVolume small(volume, "100m");
    REQUIRE_MOUNTED(small);
    Tree pack{{"config/c.toml", "enabled = true\n"}};
    for (int jar = 0; jar < 12; ++jar)
        pack[QStringLiteral("mods/%1.jar").arg(jar)] = random_bytes(2 << 20, jar);
    const QString instance = volume + "/instances/Pack";
    const QString source = path(QStringLiteral("Pack-") + QTest::currentDataTag());
    write_tree(source, pack);
    QVERIFY(install(pack, source, instance, from_archive));

    pack["mods/3.jar"] = random_bytes(2 << 20, 100);
    pack["config/c.toml"] = "enabled = false\n";
    write_file(source + "/mods/3.jar", pack["mods/3.jar"]);
    write_file(source + "/config/c.toml", pack["config/c.toml"]);
    const base::Result<void> update = install(pack, source, instance, from_archive);

    QVERIFY2(update, update ? "" : qPrintable(update.error().detail));
    QCOMPARE(read_tree(instance), pack);
}

base::Result<void> TestSmallVolume::install(const Tree& pack, const QString& source,
                                            const QString& instance, bool from_archive) {
    if (!from_archive)
        return files::copy_tree(source, instance);
    write_zip(source + ".zip", pack, ZipBuilder::Method::store);
    if (!QDir().mkpath(instance))
        return base::Failure{.detail = "cannot make " + instance};
    return zip::extract_all(source + ".zip", instance);
}

QTEST_GUILESS_MAIN(TestSmallVolume)
#include "test_small_volume.moc"
