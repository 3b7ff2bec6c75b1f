#include "packs/pack_info.h"

#include "packs/detail/pack_metadata.h"
#include "packs/detail/pack_source.h"

#include <QSet>

#include <algorithm>

using namespace platform;

namespace packs {

namespace {

// Folders a game folder holds: one of them alone at the top is a pack with
// nothing else, not a pack wrapped in a folder.
bool is_game_folder_name(const QString& name) {
    static const QSet<QString> names{
        QStringLiteral("mods"),          QStringLiteral("config"),
        QStringLiteral("resourcepacks"), QStringLiteral("shaderpacks"),
        QStringLiteral("saves"),         QStringLiteral("scripts"),
        QStringLiteral("kubejs"),        QStringLiteral("defaultconfigs"),
        QStringLiteral("datapacks"),
    };
    return names.contains(name.toLower());
}

// What macOS adds beside what was zipped.
bool is_archiver_litter(const QString& name) {
    return name == u"__MACOSX/" || name == u".DS_Store";
}

// The folder alone in `folder`, unless it is part of a game folder; "" for
// none.
QString lone_folder_in(const PackSource& source, const QString& folder) {
    QStringList names = source.children(folder);
    names.removeIf(is_archiver_litter);
    if (names.size() != 1 || !names.first().endsWith(u'/'))
        return {};
    const QString name = names.first().chopped(1);
    return is_game_folder_name(name) ? QString() : path_in(folder, name);
}

// Where the pack's own files start: below the folders it came wrapped in,
// one or more, each alone in the one above; "" for the source's root.
QString unwrapped_base(const PackSource& source) {
    QString base;
    for (QString inner = lone_folder_in(source, base); !inner.isEmpty();
         inner = lone_folder_in(source, base))
        base = inner;
    return base;
}

void take_runtime(PackInfo& info, const Runtime& runtime) {
    info.name = runtime.name;
    info.minecraft_version = runtime.minecraft_version;
    info.loader = runtime.loader;
    info.loader_version = runtime.loader_version;
}

// Each reader tells whether the pack has its shape, and fills in what its
// metadata says; `base` is the folder the pack's files start in.
bool read_as_mrpack(const PackSource& source, const QString& base, PackInfo& info) {
    const QString index_path = path_in(base, QStringLiteral("modrinth.index.json"));
    if (!source.is_file(index_path))
        return false;
    const std::optional<QByteArray> bytes = source.read_metadata(index_path);
    const std::optional<MrpackIndex> index = bytes ? read_mrpack_index(*bytes) : std::nullopt;
    if (!index)
        return false;
    info.shape = PackShape::mrpack;
    // Both always: an empty list of roots would mean the whole archive.
    info.game_roots = {path_in(base, QStringLiteral("overrides")),
                       path_in(base, QStringLiteral("client-overrides"))};
    take_runtime(info, index->runtime);
    info.mrpack_has_remote_files = index->has_remote_files;
    info.mod_count = index->listed_mods;
    return true;
}

// A launcher's own instance: one file of its metadata gives the runtime, and
// the game is the folder itself.
bool read_as_instance(const PackSource& source, const QString& base, PackInfo& info,
                      const QString& metadata_name,
                      std::optional<Runtime> (*read_runtime)(const QByteArray&), PackShape shape) {
    const std::optional<QByteArray> bytes = source.read_metadata(path_in(base, metadata_name));
    const std::optional<Runtime> runtime = bytes ? read_runtime(*bytes) : std::nullopt;
    if (!runtime)
        return false;
    info.shape = shape;
    info.game_roots = {base};
    take_runtime(info, *runtime);
    return true;
}

bool read_as_curseforge_instance(const PackSource& source, const QString& base, PackInfo& info) {
    return read_as_instance(source, base, info, QStringLiteral("minecraftinstance.json"),
                            read_curseforge_instance, PackShape::curseforge_instance);
}

// Prism, like the Modrinth App importing it, prefers minecraft/ when both
// are there.
bool read_as_multimc_instance(const PackSource& source, const QString& base, PackInfo& info) {
    const QString pack_path = path_in(base, QStringLiteral("mmc-pack.json"));
    const QString cfg_path = path_in(base, QStringLiteral("instance.cfg"));
    if (!source.is_file(pack_path) && !source.is_file(cfg_path))
        return false;
    const std::optional<QByteArray> pack_bytes = source.read_metadata(pack_path);
    const std::optional<Runtime> runtime =
        pack_bytes ? read_mmc_pack(*pack_bytes) : std::optional<Runtime>(Runtime());
    if (!runtime)
        return false;
    info.shape = PackShape::multimc_instance;
    take_runtime(info, *runtime);
    if (const std::optional<QByteArray> cfg = source.read_metadata(cfg_path))
        info.name = read_instance_cfg_name(*cfg);
    QString root = base;
    for (const QString& folder : {QStringLiteral(".minecraft"), QStringLiteral("minecraft")})
        if (source.is_folder(path_in(base, folder)))
            root = path_in(base, folder);
    info.game_roots = {root};
    return true;
}

bool read_as_modrinth_profile(const PackSource& source, const QString& base, PackInfo& info) {
    return read_as_instance(source, base, info, QStringLiteral("profile.json"),
                            read_modrinth_profile, PackShape::modrinth_profile);
}

bool read_as_curseforge_export(const PackSource& source, const QString& base, PackInfo& info) {
    const std::optional<QByteArray> bytes =
        source.read_metadata(path_in(base, QStringLiteral("manifest.json")));
    const std::optional<CurseForgeManifest> manifest =
        bytes ? read_curseforge_manifest(*bytes) : std::nullopt;
    if (!manifest)
        return false;
    info.shape = PackShape::curseforge_export;
    info.game_roots = {path_in(base, manifest->overrides)};
    take_runtime(info, manifest->runtime);
    return true;
}

void read_shape(const PackSource& source, const QString& base, PackInfo& info) {
    using Reader = bool (*)(const PackSource&, const QString&, PackInfo&);
    // The strongest sign first: a CurseForge instance may keep the
    // manifest.json of the pack it was made from.
    for (const Reader reader :
         {&read_as_mrpack, &read_as_curseforge_instance, &read_as_multimc_instance,
          &read_as_modrinth_profile, &read_as_curseforge_export})
        if (reader(source, base, info))
            return;
    info.shape = PackShape::bare_folder;
    info.game_roots = {base};
}

void find_left_out(const PackSource& source, PackInfo& info) {
    static const QStringList bookkeeping{QStringLiteral("profile.json"),
                                         QStringLiteral("instance.cfg"),
                                         QStringLiteral("mmc-pack.json")};
    for (const QString& root : info.game_roots)
        for (const QString& name : bookkeeping)
            if (!info.left_out.contains(name) && source.is_file(path_in(root, name)))
                info.left_out << name;
}

bool is_mod(const QString& path_below_root) {
    return path_below_root.startsWith(u"mods/") && path_below_root.count(u'/') == 1 &&
           path_below_root.endsWith(u".jar", Qt::CaseInsensitive);
}

void count_game_files(const PackSource& source, PackInfo& info) {
    for (const QString& root : info.game_roots) {
        const qsizetype skipped = root.isEmpty() ? 0 : root.size() + 1;
        for (const SourceFile& file : source.files_under(root)) {
            const QString below = file.path.mid(skipped);
            if (info.left_out.contains(below))
                continue;
            info.size += file.size;
            ++info.file_count;
            if (is_mod(below))
                ++info.mod_count;
        }
    }
}

} // namespace

base::Result<PackInfo> read_pack(const QString& source_path) {
    base::Result<PackSource> source = PackSource::open(source_path);
    if (!source)
        return std::move(source).error();
    PackInfo info;
    read_shape(*source, unwrapped_base(*source), info);
    info.has_curseforge_instance_file =
        source->is_file(path_in(info.game_roots.first(), QStringLiteral("minecraftinstance.json")));
    find_left_out(*source, info);
    count_game_files(*source, info);
    return info;
}

} // namespace packs
