/*
 * Works out one Minecraft version and loader for a pack by asking its mod jars. Jar paths are
 * collected first, in place for a folder or after extraction into the scratch folder for an
 * archive; each jar is then opened and its metadata turned into a claim. Claims are compared with
 * the first one found, and the first disagreement ends the search with an empty result, which is a
 * success and not an error.
 */
#include "packs/mods_runtime.h"

#include "packs/detail/mod_metadata.h"
#include "packs/detail/pack_source.h"
#include "platform/base/win_path.h"
#include "platform/zip/archive_contents.h"
#include "platform/zip/extract.h"

#include <QDir>

using namespace platform;

namespace packs {

namespace {

bool is_jar(const QString& name) {
    return name.endsWith(u".jar", Qt::CaseInsensitive);
}

// The first metadata file its loader would read decides.
std::optional<ModClaim> claim_of_jar(const QString& jar_path) {
    // A jar that cannot be opened makes no claim, so one broken mod does not stop the others from
    // deciding.
    const base::Result<zip::ArchiveContents> jar = zip::ArchiveContents::open(jar_path);
    if (!jar)
        return std::nullopt;
    const auto read = [&](const char* path) {
        return jar->read_small_file(QString::fromLatin1(path), PackSource::metadata_size_cap);
    };
    // A file that is present settles the matter: if its reader finds no claim, the files after it
    // are not tried.
    if (const std::optional<QByteArray> json = read("fabric.mod.json"))
        return read_fabric_mod_json(*json);
    if (const std::optional<QByteArray> json = read("quilt.mod.json"))
        return read_quilt_mod_json(*json);
    if (const std::optional<QByteArray> toml = read("META-INF/neoforge.mods.toml"))
        return read_mods_toml(*toml, Loader::neoforge);
    if (const std::optional<QByteArray> toml = read("META-INF/mods.toml"))
        return read_mods_toml(*toml, Loader::forge);
    return std::nullopt;
}

QStringList mods_folders(const PackInfo& info) {
    QStringList folders;
    for (const QString& root : info.game_roots)
        folders << path_in(root, QStringLiteral("mods"));
    return folders;
}

// The jars directly in the game folder's mods/, as Windows path texts.
base::Result<QStringList> jars_of(const QString& source_path, const PackInfo& info,
                                  const QString& scratch_folder) {
    base::Result<PackSource> source = PackSource::open(source_path);
    if (!source)
        return std::move(source).error();
    QStringList jars;
    if (!source->archive()) {
        for (const QString& folder : mods_folders(info))
            for (const SourceFile& file : source->files_under(folder))
                if (is_jar(file.path) && !file.path.mid(folder.size() + 1).contains(u'/'))
                    jars << source->file_path(file);
        return jars;
    }
    if (auto extracted =
            zip::extract_all(source_path, scratch_folder, {}, {mods_folders(info), {}});
        !extracted)
        return std::move(extracted).error();
    // Lists whatever files stand directly in scratch_folder, so a jar already there would count as
    // one of the pack's.
    for (const QString& name : QDir(base::to_native(scratch_folder)).entryList(QDir::Files))
        if (is_jar(name))
            jars << base::join(scratch_folder, name);
    return jars;
}

} // namespace

base::Result<std::optional<ModsRuntime>>
runtime_from_mods(const QString& source_path, const PackInfo& info, const QString& scratch_folder) {
    const base::Result<QStringList> jars = jars_of(source_path, info, scratch_folder);
    if (!jars)
        return jars.error();
    std::optional<ModsRuntime> agreed;
    for (const QString& jar : *jars) {
        const std::optional<ModClaim> claim = claim_of_jar(jar);
        if (!claim)
            continue;
        // The first claim is the yardstick: 1.20.1 on fabric followed by 1.20.1 on forge gives
        // nothing, though the versions match.
        if (!agreed)
            agreed = ModsRuntime{claim->minecraft_version, claim->loader};
        else if (agreed->minecraft_version != claim->minecraft_version ||
                 agreed->loader != claim->loader)
            return std::optional<ModsRuntime>();
    }
    return agreed;
}

} // namespace packs
