/*
 * Lays small packs out on the disk, reads them with read_pack, and passes the PackInfo it gives to
 * extract_all or write_mrpack, as an installation would. Trees held in memory serve both as the
 * source of a pack and as the expected result, so each comparison covers names and contents
 * together. Archives written by the code under test are read back with libzip, and their index
 * with Qt's JSON reader. Each test works in its own temporary folder, and the data functions
 * multiply the cases by wrapping folder, by source form and by compression method.
 */
#include "packs/mrpack.h"
#include "packs/pack_info.h"
#include "platform/base/c_handle.h"
#include "platform/zip/extract.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/file_tree.h"
#include "tests/fixtures/raw_zip_writer.h"
#include "tests/fixtures/recorded_byte_progress.h"
#include "tests/fixtures/zip_builder.h"

#ifdef Q_OS_LINUX
#include "tests/fixtures/file_system_faults.h"
#endif

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <functional>

using namespace platform;

namespace {

// How the pack reaches read_pack.
enum class Source { folder, zip };

// Files that look like what they are, and do not deflate.
const QByteArray jar_bytes = random_bytes(40'000, 1);
// Another seed and another length than jar_bytes, so that two jars swapped by mistake would be
// noticed by contents and by size.
const QByteArray other_jar_bytes = random_bytes(30'000, 2);
const QByteArray config_text = "# a config\nvalue = 1\n";
const QByteArray options_text = "fov:0.5\nrenderDistance:12\n";

// Gives the loader's version twice, in the name and as forgeVersion; both say 47.2.0.
const QByteArray curseforge_instance_json = R"({"name": "Vault Hunters",
  "gameVersion": "1.20.1", "baseModLoader": {"name": "forge-47.2.0", "forgeVersion": "47.2.0"}})";
// Has no field for the version alone: 0.15.7 must be taken from between the loader's name and the
// Minecraft version in "fabric-0.15.7-1.20.1".
const QByteArray curseforge_fabric_instance_json = R"({"name": "Fabulously",
  "gameVersion": "1.20.1", "baseModLoader": {"name": "fabric-0.15.7-1.20.1"}})";
// Here loader_version is an object, and its id is the plain version.
const QByteArray modrinth_profile_json = R"({"install_stage": "installed", "path": "Old",
  "metadata": {"name": "Old Profile", "game_version": "1.19.2", "loader": "fabric",
               "loader_version": {"id": "0.14.21", "stable": true}}})";
// The id carries the Minecraft version in front, so "1.20.1-47.1.0" must be read as 47.1.0.
const QByteArray modrinth_forge_profile_json = R"({"metadata": {"name": "Old Forge",
  "game_version": "1.20.1", "loader": "forge", "loader_version": {"id": "1.20.1-47.1.0"}}})";
// The name stands under [General], after a key that belongs to no section.
const QByteArray instance_cfg = "InstanceType=OneSix\n[General]\nname=Prism Pack\n";
// The first component is neither the game nor a loader, so the reader has to go by uid and not by
// position.
const QByteArray neoforge_mmc_pack_json = R"({"formatVersion": 1, "components": [
  {"uid": "org.lwjgl3", "version": "3.3.1"},
  {"uid": "net.minecraft", "version": "1.20.4", "important": true},
  {"uid": "net.neoforged", "version": "20.4.237"}]})";
const QByteArray quilt_mmc_pack_json = R"({"formatVersion": 1, "components": [
  {"uid": "net.minecraft", "version": "1.20.1"},
  {"uid": "org.quiltmc.quilt-loader", "version": "0.23.1"}]})";
// Lists one file to download beside the overrides. That jar counts as a mod but not as a file of
// the pack. The "\/" in its link is a valid JSON escape for '/'.
const QByteArray mrpack_index_json = R"({"formatVersion": 1, "game": "minecraft",
  "versionId": "2.1", "name": "Indexed", "files": [{"path": "mods/remote.jar",
  "hashes": {"sha1": "00", "sha512": "00"}, "downloads": ["https:\/\/cdn.example\/remote.jar"],
  "fileSize": 10}], "dependencies": {"minecraft": "1.19.2", "fabric-loader": "0.14.9"}})";
// Names its mod by numbers only, without a path, and the matching case expects a mod count of 0.
const QByteArray curseforge_manifest_json = R"({"manifestType": "minecraftModpack",
  "manifestVersion": 1, "name": "Exported", "version": "1.0", "overrides": "overrides",
  "minecraft": {"version": "1.18.2", "modLoaders": [{"id": "forge-40.2.0", "primary": true}]},
  "files": [{"projectID": 238222, "fileID": 4712345, "required": true}]})";

// What read_pack must say of a pack; the roots are given before any wrapping
// folder, and the counts leave the metadata files out where the pack's
// launcher keeps them outside its game folder.
struct Expected {
    packs::PackShape shape;
    // Relative to the top of the pack, where an empty string stands for the top itself. An mrpack
    // has two, whose files end up in one game folder.
    QStringList game_roots;
    QString name;
    QString minecraft_version;
    packs::Loader loader;
    QString loader_version;
    // Tells that minecraftinstance.json is there, even when it cannot be read: the broken metadata
    // tests expect true for it.
    bool has_curseforge_instance_file;
    // Paths below a game root that must not be installed, such as profile.json. Metadata that lies
    // outside the game roots needs no mention here.
    QStringList left_out;
    // For the first CurseForge instance this is 4: two jars, one config file and
    // minecraftinstance.json, which is kept. For the old Modrinth profile it is 2, as profile.json
    // is left out.
    qint64 file_count;
    // For the mrpack case this is 2: a.jar from the overrides and remote.jar from the index.
    int mod_count;
};

struct ShapeCase {
    const char* name;
    Tree tree;
    Expected expected;
};

// Builds the list anew at each call, always in the same order. The test relies on this, as a row
// carries only the index of its case.
QList<ShapeCase> shape_cases() {
    using packs::Loader;
    using packs::PackShape;
    return {
        {"CurseForge instance",
         {{"minecraftinstance.json", curseforge_instance_json},
          {"mods/a.jar", jar_bytes},
          {"mods/b.jar", other_jar_bytes},
          {"config/a.toml", config_text}},
         {PackShape::curseforge_instance,
          {""},
          "Vault Hunters",
          "1.20.1",
          Loader::forge,
          "47.2.0",
          true,
          {},
          4,
          2}},
        {"CurseForge instance, Fabric",
         {{"minecraftinstance.json", curseforge_fabric_instance_json}, {"mods/a.jar", jar_bytes}},
         {PackShape::curseforge_instance,
          {""},
          "Fabulously",
          "1.20.1",
          Loader::fabric,
          "0.15.7",
          true,
          {},
          2,
          1}},
        {"old Modrinth profile",
         {{"profile.json", modrinth_profile_json},
          {"mods/a.jar", jar_bytes},
          {"options.txt", options_text}},
         {PackShape::modrinth_profile,
          {""},
          "Old Profile",
          "1.19.2",
          Loader::fabric,
          "0.14.21",
          false,
          {"profile.json"},
          2,
          1}},
        {"old Modrinth profile, Forge",
         {{"profile.json", modrinth_forge_profile_json}, {"mods/a.jar", jar_bytes}},
         {PackShape::modrinth_profile,
          {""},
          "Old Forge",
          "1.20.1",
          Loader::forge,
          "47.1.0",
          false,
          {"profile.json"},
          1,
          1}},
        {"MultiMC instance with .minecraft",
         {{"instance.cfg", instance_cfg},
          {"mmc-pack.json", neoforge_mmc_pack_json},
          {".minecraft/mods/a.jar", jar_bytes},
          {".minecraft/options.txt", options_text}},
         {PackShape::multimc_instance,
          {".minecraft"},
          "Prism Pack",
          "1.20.4",
          Loader::neoforge,
          "20.4.237",
          false,
          {},
          2,
          1}},
        {"Prism instance with minecraft",
         {{"instance.cfg", instance_cfg},
          {"mmc-pack.json", quilt_mmc_pack_json},
          {"minecraft/mods/a.jar", jar_bytes},
          {"minecraft/mods/b.jar", other_jar_bytes}},
         {PackShape::multimc_instance,
          {"minecraft"},
          "Prism Pack",
          "1.20.1",
          Loader::quilt,
          "0.23.1",
          false,
          {},
          2,
          2}},
        {"mrpack",
         {{"modrinth.index.json", mrpack_index_json},
          {"overrides/mods/a.jar", jar_bytes},
          {"client-overrides/options.txt", options_text}},
         {PackShape::mrpack,
          {"overrides", "client-overrides"},
          "Indexed",
          "1.19.2",
          Loader::fabric,
          "0.14.9",
          false,
          {},
          2,
          2}},
        {"CurseForge export",
         {{"manifest.json", curseforge_manifest_json},
          {"modlist.html", "<ul></ul>"},
          {"overrides/config/a.toml", config_text}},
         {PackShape::curseforge_export,
          {"overrides"},
          "Exported",
          "1.18.2",
          Loader::forge,
          "40.2.0",
          false,
          {},
          1,
          0}},
        {"bare folder",
         {{"mods/a.jar", jar_bytes}, {"config/a.toml", config_text}, {"options.txt", options_text}},
         {PackShape::bare_folder, {""}, "", "", Loader::none, "", false, {}, 3, 1}},
        {"a lone overrides folder",
         {{"overrides/mods/a.jar", jar_bytes}},
         {PackShape::bare_folder, {"overrides"}, "", "", Loader::none, "", false, {}, 1, 1}},
        // A lone mods/ is the pack itself, not a folder it came wrapped in.
        {"mods alone",
         {{"mods/a.jar", jar_bytes}, {"mods/b.jar", other_jar_bytes}},
         {PackShape::bare_folder, {""}, "", "", Loader::none, "", false, {}, 2, 2}},
    };
}

// The folder may itself hold a '/': "Download/My Pack" puts the tree two levels down.
Tree wrapped_in(const QString& folder, const Tree& tree) {
    Tree wrapped;
    for (const auto& [path, contents] : tree)
        wrapped[folder + u'/' + path] = contents;
    return wrapped;
}

// The pack laid out as a folder or zipped, under `sandbox`; returns its path.
QString lay_out(const QString& sandbox, const Tree& tree, Source source,
                ZipBuilder::Method method = ZipBuilder::Method::deflate) {
    // The method matters only for an archive; a folder ignores it.
    if (source == Source::folder) {
        const QString folder = sandbox + QStringLiteral("/Pack");
        write_tree(folder, tree);
        return folder;
    }
    const QString archive = sandbox + QStringLiteral("/Pack.zip");
    write_zip(archive, tree, method);
    return archive;
}

// Joins two parts, either of which may be empty, without a stray '/': "Pack" and ".minecraft" give
// "Pack/.minecraft", "Pack" and "" give "Pack", and two empty parts give "".
QString with_root(const QString& wrapper, const QString& root) {
    if (wrapper.isEmpty())
        return root;
    return root.isEmpty() ? wrapper : wrapper + u'/' + root;
}

QStringList with_roots(const QString& wrapper, const QStringList& roots) {
    QStringList prefixed;
    for (const QString& root : roots)
        prefixed << with_root(wrapper, root);
    return prefixed;
}

// Works out from the tree what PackInfo::size must be. For the old Modrinth profile that is 40,000
// bytes of jar and 26 of options.txt, without profile.json. No two roots in the cases lie one
// inside the other, so no file is counted twice.
qint64 size_of_game_files(const Tree& tree, const QStringList& roots, const QStringList& left_out) {
    qint64 size = 0;
    for (const auto& [path, contents] : tree)
        for (const QString& root : roots) {
            // The '/' is part of the prefix, so that a root matches whole folder names and not the
            // beginning of a longer one.
            const QString prefix = root.isEmpty() ? QString() : root + u'/';
            if (path.startsWith(prefix) && !left_out.contains(path.mid(prefix.size())))
                size += contents.size();
        }
    return size;
}

// Every row made by add_rows_in_every_form starts with these two values, so this must be called
// before any other column is added.
void add_source_columns() {
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<Source>("source");
}

// Every case plain, wrapped in one folder and in two, as a folder and as a
// zip.
void add_rows_in_every_form(const char* name, const Tree& tree,
                            const std::function<void(QTestData&, const QString&)>& more) {
    // Three wrappings, each as a folder and as a zip, make six rows for a case.
    const std::pair<QString, const char*> wrappers[] = {
        {QString(), ""},
        {QStringLiteral("My Pack 1.2"), ", wrapped"},
        {QStringLiteral("Download/My Pack"), ", wrapped twice"}};
    for (const auto& [wrapper, wrapping] : wrappers)
        for (const Source source : {Source::folder, Source::zip}) {
            // Only the first two values are streamed here. The row is unfinished until `more` has
            // added one value for each further column, in the order of the columns.
            QTestData& row = QTest::addRow("%s%s, %s", name, wrapping,
                                           source == Source::folder ? "folder" : "zip")
                             << (wrapper.isEmpty() ? tree : wrapped_in(wrapper, tree)) << source;
            more(row, wrapper);
        }
}

using ArchiveHandle = base::CHandle<zip_t, zip_discard>;

// ZIP_CHECKCONS makes libzip compare the central directory with the local headers, so an archive
// with records that disagree does not open. A failure gives a null handle, and the error code is
// dropped. The handle ends with zip_discard, which never writes to the archive.
ArchiveHandle open_with_libzip(const QString& path) {
    int error = 0;
    return ArchiveHandle(
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
}

// Gives a marker text instead of stopping when an entry cannot be read, so the caller's comparison
// fails and shows which contents were wrong.
QByteArray read_with_libzip(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    base::CHandle<zip_file_t, zip_fclose> file(zip_fopen_index(archive, index, 0));
    if (file == nullptr)
        return "<unreadable>";
    // Reads the entry in one call of its full size; a shorter count means damaged or truncated
    // data.
    QByteArray bytes(static_cast<qsizetype>(stat.size), '\0');
    // libzip checks the CRC as the last byte is read.
    if (zip_fread(file.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
        return "<unreadable>";
    return bytes;
}

// One entry of an archive as libzip reads it.
struct ReadEntry {
    QByteArray contents;
    zip_uint16_t method = 0;
    // Kept beside the contents to show whether an entry was copied in its compressed form or
    // compressed again.
    zip_uint64_t compressed_size = 0;
};

// Keyed by entry name. An archive that cannot be opened gives an empty map, which callers notice
// when an entry they expect is not there.
std::map<QString, ReadEntry> entries_read_by_libzip(const QString& path) {
    std::map<QString, ReadEntry> entries;
    const ArchiveHandle archive = open_with_libzip(path);
    if (archive == nullptr)
        return entries;
    for (zip_int64_t index = 0; index < zip_get_num_entries(archive.get(), 0); ++index) {
        zip_stat_t stat;
        zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat);
        entries[QString::fromUtf8(stat.name)] = {
            read_with_libzip(archive.get(), static_cast<zip_uint64_t>(index)), stat.comp_method,
            stat.comp_size};
    }
    return entries;
}

// The names a Modrinth pack may hold: relative, '/' between plain parts.
bool is_plain_relative(const QString& name) {
    // A ':' is refused anywhere, which covers drive letters such as "C:".
    if (name.startsWith(u'/') || name.contains(u'\\') || name.contains(u':'))
        return false;
    // split keeps empty parts, so "a//b", a trailing '/' and an empty name are all refused below.
    // An entry for a folder, whose name ends in '/', would therefore fail as well.
    const QStringList parts = name.split(u'/');
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
        return part.isEmpty() || part == u"." || part == u"..";
    });
}

} // namespace

// These types are used as test data columns, which hold their values as Qt metatypes.
Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(Tree)
Q_DECLARE_METATYPE(packs::PackShape)
Q_DECLARE_METATYPE(packs::Loader)

class PacksTest : public QObject {
    Q_OBJECT

private slots:
    void reads_every_shape_data();
    void reads_every_shape();
    void broken_metadata_is_a_bare_folder_data();
    void broken_metadata_is_a_bare_folder();
    void extracts_the_game_folder_only_data();
    void extracts_the_game_folder_only();
    void mrpack_follows_the_format_data();
    void mrpack_follows_the_format();
    void mrpack_of_many_entries_opens();
    void mrpack_of_a_folder_given_relative();
    void failed_mrpack_leaves_nothing_data();
    void failed_mrpack_leaves_nothing();
};

void PacksTest::reads_every_shape_data() {
    add_source_columns();
    QTest::addColumn<QString>("wrapper");
    QTest::addColumn<int>("case_index");
    const QList<ShapeCase> cases = shape_cases();
    // A row carries the case's index instead of its Expected, which would need to be a metatype of
    // its own. The lambda holds index by reference, which is sound because add_rows_in_every_form
    // calls it before returning.
    for (int index = 0; index < cases.size(); ++index)
        add_rows_in_every_form(
            cases[index].name, cases[index].tree,
            [&](QTestData& row, const QString& wrapper) { row << wrapper << index; });
}

// The same expectations hold for all six forms of a case; only the game roots change, as they take
// the wrapper in front.
void PacksTest::reads_every_shape() {
    QFETCH(Tree, tree);
    QFETCH(Source, source);
    QFETCH(QString, wrapper);
    QFETCH(int, case_index);
    const Expected expected = shape_cases()[case_index].expected;
    const QTemporaryDir sandbox;
    const QString path = lay_out(sandbox.path(), tree, source);

    const base::Result<packs::PackInfo> info = packs::read_pack(path);
    // error() is asked for only when there is no PackInfo, and detail then becomes the failure
    // message.
    QVERIFY2(info, qPrintable(info ? QString() : info.error().detail));
    const QStringList roots = with_roots(wrapper, expected.game_roots);
    QCOMPARE(info->shape, expected.shape);
    QCOMPARE(info->game_roots, roots);
    QCOMPARE(info->name, expected.name);
    QCOMPARE(info->minecraft_version, expected.minecraft_version);
    QCOMPARE(info->loader, expected.loader);
    QCOMPARE(info->loader_version, expected.loader_version);
    QCOMPARE(info->has_curseforge_instance_file, expected.has_curseforge_instance_file);
    // Among the cases only the mrpack's index lists files to download, so the shape alone gives
    // the expected value.
    QCOMPARE(info->mrpack_has_remote_files, expected.shape == packs::PackShape::mrpack);
    QCOMPARE(info->left_out, expected.left_out);
    QCOMPARE(info->file_count, expected.file_count);
    QCOMPARE(info->size, size_of_game_files(tree, roots, expected.left_out));
    QCOMPARE(info->mod_count, expected.mod_count);
}

void PacksTest::broken_metadata_is_a_bare_folder_data() {
    add_source_columns();
    QTest::addColumn<bool>("has_curseforge_instance_file");
    // Valid JSON, but beyond what any real metadata file holds.
    const QByteArray huge =
        R"({"gameVersion": "1.20.1", "padding": ")" + QByteArray(5 << 20, 'x') + R"("})";
    // Cut off after a comma, so the object is never closed. The version it mentions must not be
    // reported, as the test expects an empty one.
    const QByteArray broken = R"({"gameVersion": "1.20.1", )";
    const struct {
        const char* name;
        const char* file;
        QByteArray contents;
    } cases[] = {
        {"minecraftinstance.json broken", "minecraftinstance.json", broken},
        {"minecraftinstance.json too large", "minecraftinstance.json", huge},
        {"profile.json broken", "profile.json", broken},
        {"mmc-pack.json broken", "mmc-pack.json", broken},
        {"modrinth.index.json broken", "modrinth.index.json", broken},
        {"modrinth.index.json of another game", "modrinth.index.json",
         R"({"formatVersion": 1, "game": "terraria", "dependencies": {}})"},
        {"manifest.json broken", "manifest.json", broken},
        {"manifest.json of something else", "manifest.json", R"({"version": 3})"},
    };
    // Each pack also has a jar, so there is something to count once the metadata has been set
    // aside.
    for (const auto& row : cases)
        add_rows_in_every_form(row.name, {{row.file, row.contents}, {"mods/a.jar", jar_bytes}},
                               [&](QTestData& data, const QString&) {
                                   // True for minecraftinstance.json whether broken or too large:
                                   // the flag follows the file's presence, not what could be read
                                   // from it.
                                   data << (QByteArray(row.file) == "minecraftinstance.json");
                               });
}

// Metadata that cannot be used is not an error: read_pack must still succeed, and describe the
// pack from its files alone.
void PacksTest::broken_metadata_is_a_bare_folder() {
    QFETCH(Tree, tree);
    QFETCH(Source, source);
    QFETCH(bool, has_curseforge_instance_file);
    const QTemporaryDir sandbox;

    const base::Result<packs::PackInfo> info =
        packs::read_pack(lay_out(sandbox.path(), tree, source));
    QVERIFY(info);
    QCOMPARE(info->shape, packs::PackShape::bare_folder);
    QCOMPARE(info->minecraft_version, QString());
    QCOMPARE(info->loader, packs::Loader::none);
    QCOMPARE(info->has_curseforge_instance_file, has_curseforge_instance_file);
    QCOMPARE(info->mod_count, 1);
}

void PacksTest::extracts_the_game_folder_only_data() {
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<Tree>("installed");
    const Tree game{{"mods/a.jar", jar_bytes}, {"config/a.toml", config_text}};
    // insert leaves a name that is already there untouched, so this adds files but never replaces
    // one.
    const auto with = [](Tree tree, const Tree& more) {
        tree.insert(more.begin(), more.end());
        return tree;
    };
    QTest::newRow("wrapped bare folder") << wrapped_in("Pack", game) << game;
    // Two levels have to be taken off, "Pack" and ".minecraft", while the metadata and the icon
    // beside the game folder stay behind.
    QTest::newRow("wrapped MultiMC instance")
        << wrapped_in("Pack",
                      with(wrapped_in(".minecraft", game), {{"instance.cfg", instance_cfg},
                                                            {"mmc-pack.json", quilt_mmc_pack_json},
                                                            {"icon.png", "png"}}))
        << game;
    // With no .minecraft or minecraft folder, the top of the pack is the game folder. The two
    // metadata files then lie among the game files and have to be left out by name.
    QTest::newRow("MultiMC instance without its own game folder")
        << with(game, {{"instance.cfg", instance_cfg}, {"mmc-pack.json", quilt_mmc_pack_json}})
        << game;
    QTest::newRow("wrapped old Modrinth profile")
        << wrapped_in("Pack", with(game, {{"profile.json", modrinth_profile_json}})) << game;
    QTest::newRow("wrapped CurseForge instance keeps its file")
        << wrapped_in("Pack", with(game, {{"minecraftinstance.json", curseforge_instance_json}}))
        << with(game, {{"minecraftinstance.json", curseforge_instance_json}});
    // Half of the game comes from each root, and both halves must meet in one destination. The
    // index itself lies outside both roots.
    QTest::newRow("mrpack") << Tree{{"modrinth.index.json", mrpack_index_json},
                                    {"overrides/mods/a.jar", jar_bytes},
                                    {"client-overrides/config/a.toml", config_text}}
                            << game;
}

// The scope comes from read_pack, as the installer passes it on.
void PacksTest::extracts_the_game_folder_only() {
    QFETCH(Tree, tree);
    QFETCH(Tree, installed);
    const QTemporaryDir sandbox;
    const QString archive = lay_out(sandbox.path(), tree, Source::zip);
    const QString destination = sandbox.filePath("Instance");
    // The destination is created before the extraction, so the test does not depend on extract_all
    // making it.
    QVERIFY(QDir().mkpath(destination));
    const base::Result<packs::PackInfo> info = packs::read_pack(archive);
    QVERIFY(info);

    RecordedByteProgress progress;
    const base::Result<void> extracted = zip::extract_all(archive, destination, progress.callback(),
                                                          {info->game_roots, info->left_out});
    QVERIFY2(extracted, qPrintable(extracted ? QString() : extracted.error().detail));
    QCOMPARE(read_tree(destination), installed);
    // Progress is expected in uncompressed bytes of the installed files only; entries outside the
    // scope must not count towards the total.
    qint64 installed_size = 0;
    for (const auto& [path, contents] : installed)
        installed_size += contents.size();
    progress.verify(installed_size);
}

// The rows cover three metadata formats, each with its own loader, and compare a folder with
// archives in three compression methods. The expected overrides are the whole game folder, down to
// an empty file.
void PacksTest::mrpack_follows_the_format_data() {
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<Source>("source");
    QTest::addColumn<ZipBuilder::Method>("method");
    QTest::addColumn<QJsonObject>("dependencies");
    QTest::addColumn<Tree>("overrides");
    // The large jar's data is copied by the system, lined up by padding.
    const Tree game{{"mods/a.jar", jar_bytes},
                    {"mods/b.jar", other_jar_bytes},
                    {"mods/large.jar", random_bytes(3 << 20, 3)},
                    {"config/a.toml", config_text},
                    {"options.txt", options_text},
                    {"empty.txt", ""}};
    // The metadata is added after the wrapping, so it stands beside .minecraft and not inside it.
    Tree prism = wrapped_in(".minecraft", game);
    prism["instance.cfg"] = instance_cfg;
    prism["mmc-pack.json"] = quilt_mmc_pack_json;
    Tree profile = game;
    profile["profile.json"] = modrinth_profile_json;
    // Unlike the other two packs, this one keeps its metadata file: the expected overrides are the
    // whole tree, minecraftinstance.json included.
    Tree curseforge = game;
    curseforge["minecraftinstance.json"] = curseforge_instance_json;
    const struct {
        const char* name;
        Tree tree;
        QJsonObject dependencies;
        Tree overrides;
    } packs[] = {
        {"Prism instance",
         wrapped_in("Pack", prism),
         {{"minecraft", "1.20.1"}, {"quilt-loader", "0.23.1"}},
         game},
        {"old Modrinth profile",
         profile,
         {{"minecraft", "1.19.2"}, {"fabric-loader", "0.14.21"}},
         game},
        {"CurseForge instance",
         wrapped_in("Pack", curseforge),
         {{"minecraft", "1.20.1"}, {"forge", "47.2.0"}},
         curseforge},
    };
    for (const auto& pack : packs) {
        // The method only fills its column here, since a folder is written without compression.
        QTest::addRow("%s, folder", pack.name)
            << pack.tree << Source::folder << ZipBuilder::Method::deflate << pack.dependencies
            << pack.overrides;
        // Deflated and stored entries can be copied as they are, while bzip2 stands for a method
        // that the pack must not carry over unchanged.
        for (const auto& [method, method_name] :
             {std::pair{ZipBuilder::Method::deflate, "deflated"},
              std::pair{ZipBuilder::Method::store, "stored"},
              std::pair{ZipBuilder::Method::bzip2, "bzip2"}})
            QTest::addRow("%s, zip, %s", pack.name, method_name)
                << pack.tree << Source::zip << method << pack.dependencies << pack.overrides;
    }
}

// Read back with libzip and Qt's JSON reader, neither of which the writer
// uses, against what the Modrinth App requires of a pack.
void PacksTest::mrpack_follows_the_format() {
    QFETCH(Tree, tree);
    QFETCH(Source, source);
    QFETCH(ZipBuilder::Method, method);
    QFETCH(QJsonObject, dependencies);
    QFETCH(Tree, overrides);
    const QTemporaryDir sandbox;
    const QString path = lay_out(sandbox.path(), tree, source, method);
    const base::Result<packs::PackInfo> info = packs::read_pack(path);
    QVERIFY(info);
    const QString target = sandbox.filePath("Pack.mrpack");

    RecordedByteProgress progress;
    const base::Result<void> written =
        packs::write_mrpack(path, *info, QStringLiteral("Mon pack"), target, progress.callback());
    QVERIFY2(written, qPrintable(written ? QString() : written.error().detail));

    std::map<QString, ReadEntry> entries = entries_read_by_libzip(target);
    QVERIFY(entries.contains("modrinth.index.json"));
    QJsonParseError error;
    const QJsonObject index =
        QJsonDocument::fromJson(entries["modrinth.index.json"].contents, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(index["formatVersion"].toInteger(-1), 1);
    QCOMPARE(index["game"].toString(), "minecraft");
    // Must be present and not empty; its value is left open.
    QVERIFY(!index["versionId"].toString().isEmpty());
    QCOMPARE(index["name"].toString(), "Mon pack");
    // Everything travels in the overrides, so the app has nothing to download.
    QCOMPARE(index["files"].toArray(), QJsonArray());
    QCOMPARE(index["dependencies"].toObject(), dependencies);
    // What remains after this must all be overrides, which the loop below checks name by name.
    entries.erase("modrinth.index.json");

    // Needed only to compare with the source archive; a folder has no compressed data to compare.
    const std::map<QString, ReadEntry> source_entries =
        source == Source::zip ? entries_read_by_libzip(path) : std::map<QString, ReadEntry>();
    // Taking the first root is enough, as the packs in these rows have only one. For the Prism
    // instance it is "Pack/.minecraft", so "overrides/mods/a.jar" is compared with
    // "Pack/.minecraft/mods/a.jar".
    const QString source_root = info->game_roots.first();
    Tree written_overrides;
    // Adds up what the writer has to read from the source, which is what its progress must report.
    qint64 bytes_read = 0;
    for (const auto& [name, entry] : entries) {
        QVERIFY2(is_plain_relative(name) && name.startsWith("overrides/"), qPrintable(name));
        const QString below = name.mid(QStringLiteral("overrides/").size());
        written_overrides[below] = entry.contents;
        if (source == Source::folder) {
            bytes_read += entry.contents.size();
            if (below.endsWith(".jar"))
                QCOMPARE(entry.method, ZIP_CM_STORE);
            continue;
        }
        // at() throws if the source has no such entry, so an override invented by the writer
        // cannot pass.
        const ReadEntry& original = source_entries.at(with_root(source_root, below));
        // A bzip2 entry has to be unpacked first, so it counts with its full size. A copied one
        // counts with its compressed size, and must keep both its method and that size.
        const bool copied_as_is = method != ZipBuilder::Method::bzip2;
        bytes_read += copied_as_is ? original.compressed_size : original.contents.size();
        if (copied_as_is) {
            QCOMPARE(entry.method, original.method);
            QCOMPARE(entry.compressed_size, original.compressed_size);
        }
    }
    QCOMPARE(written_overrides, overrides);
    progress.verify(bytes_read);
}

// Past 65,535 entries the count needs the ZIP64 end records.
void PacksTest::mrpack_of_many_entries_opens() {
    const QTemporaryDir sandbox;
    const QString archive = sandbox.filePath("Many.zip");
    RawZipWriter writer;
    // Over the 65,535 entries that the 16-bit count of a plain zip can tell, with contents short
    // enough to keep the archive small.
    constexpr int count = 66'000;
    for (int number = 0; number < count; ++number)
        writer.add(RawZipEntry(QByteArray("config/") + QByteArray::number(number) + ".txt",
                               QByteArray::number(number)));
    writer.write(archive);
    base::Result<packs::PackInfo> info = packs::read_pack(archive);
    QVERIFY(info);
    QCOMPARE(info->file_count, count);
    // A pack of config files alone does not say its Minecraft version, so one is set here before
    // the pack is written.
    info->minecraft_version = QStringLiteral("1.20.1");
    const QString target = sandbox.filePath("Many.mrpack");

    QVERIFY(packs::write_mrpack(archive, *info, QStringLiteral("Many"), target));
    const ArchiveHandle written = open_with_libzip(target);
    QVERIFY(written != nullptr);
    // The index comes on top of the copied files.
    QCOMPARE(zip_get_num_entries(written.get(), 0), count + 1);
    // Looks up the file with the highest number and reads it, so the test covers an entry past the
    // 16-bit limit and not just the count.
    const zip_int64_t last = zip_name_locate(written.get(), "overrides/config/65999.txt", 0);
    QVERIFY(last >= 0);
    QCOMPARE(read_with_libzip(written.get(), static_cast<zip_uint64_t>(last)), "65999");
}

// As a command line gives it: the walk's paths must not repeat the folder's.
void PacksTest::mrpack_of_a_folder_given_relative() {
    const QTemporaryDir sandbox;
    const Tree tree{{"minecraftinstance.json", curseforge_instance_json},
                    {"mods/a.jar", jar_bytes}};
    lay_out(sandbox.path(), tree, Source::folder);
    const QString earlier = QDir::currentPath();
    // Both calls must run while the sandbox is the current folder, as "Pack" and "Pack.mrpack" are
    // resolved against it.
    QVERIFY(QDir::setCurrent(sandbox.path()));
    const base::Result<packs::PackInfo> info = packs::read_pack("Pack");
    // A failure of read_pack is passed on as the result, so that it is reported only after the
    // current folder has been restored.
    const base::Result<void> written =
        info ? packs::write_mrpack("Pack", *info, "Pack", "Pack.mrpack") : info.error();
    // Restored before the result is checked: a failing QVERIFY2 returns at once, and would leave
    // later tests in a folder that is about to be removed.
    QVERIFY(QDir::setCurrent(earlier));
    QVERIFY2(written, qPrintable(written ? QString() : written.error().detail));
    // Read through the full path, as the current folder has changed back.
    std::map<QString, ReadEntry> entries = entries_read_by_libzip(sandbox.filePath("Pack.mrpack"));
    QCOMPARE(entries["overrides/mods/a.jar"].contents, jar_bytes);
}

void PacksTest::failed_mrpack_leaves_nothing_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("target folder missing") << "missing folder";
#ifdef Q_OS_LINUX
    // These two faults rely on fixtures included only on Linux, so other systems run the first row
    // alone.
    QTest::newRow("disk full part-way") << "disk full";
    QTest::newRow("target folder read-only") << "read-only";
#endif
}

// Whatever the fault, the writer must report file_not_written and leave neither the target nor any
// other entry in its folder.
void PacksTest::failed_mrpack_leaves_nothing() {
    QFETCH(QString, fault);
    const QTemporaryDir sandbox;
    const QString pack = lay_out(sandbox.path(),
                                 {{"minecraftinstance.json", curseforge_instance_json},
                                  {"mods/a.jar", jar_bytes},
                                  {"mods/b.jar", other_jar_bytes}},
                                 Source::folder);
    const base::Result<packs::PackInfo> info = packs::read_pack(pack);
    QVERIFY(info);
    const QString out = sandbox.filePath("out");
    // Without this folder, opening the target is bound to fail.
    if (fault != "missing folder")
        QVERIFY(QDir().mkpath(out));
    const QString target = out + "/Pack.mrpack";

    // Shared by the branches, so that each can call it while its own fault is in force.
    const auto write = [&] { return packs::write_mrpack(pack, *info, "Pack", target); };
    base::Result<void> written;
#ifdef Q_OS_LINUX
    if (fault == "disk full") {
        // The limit is 41,000 bytes, while the two jars, which do not deflate, hold 70,000. The
        // first one fits and the writing fails part-way, after data has reached the disk. The
        // limit is held only within this block.
        const FileSizeLimit limit(jar_bytes.size() + 1000);
        QVERIFY(limit.is_set());
        written = write();
    } else if (fault == "read-only") {
        // Permission bits do not bind root, so without this a run as root could write into the
        // folder all the same.
        const PermissionBitsBinding binding;
        // 0555 lets the folder be listed and entered, but no file created in it.
        const ModeChange read_only(out, 0555);
        QVERIFY(binding.holds() && read_only.is_set());
        written = write();
    } else
#endif
        written = write();
    QVERIFY(!written);
    QCOMPARE(written.error().kind, base::FailureKind::file_not_written);
    QVERIFY(!QFileInfo::exists(target));
    // The whole folder is listed, so a temporary file under another name would be found too.
    if (fault != "missing folder")
        QCOMPARE(entries_of(out), QStringList());
}

// Nothing here needs a window, so the tests run without a display.
QTEST_GUILESS_MAIN(PacksTest)
#include "test_packs.moc"
