/*
 * Turns the metadata files of several launchers and pack formats into a Runtime, plus a few facts
 * about the pack's files. The JSON readers start at json_object, which gives nothing for bytes
 * that are not a JSON object; past that, a missing or mistyped text key simply reads as empty. The
 * Minecraft version has to be in the Runtime before the loader is set, because the loader's
 * version is trimmed against it.
 */
#include "packs/detail/pack_metadata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace packs {

namespace {

std::optional<QJsonObject> json_object(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A document that parses but holds an array at its top is turned down as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Matching is exact and case-sensitive. The "-loader" spellings are the keys a Modrinth index uses
// among its dependencies; any other name gives Loader::none, which callers take as "not a loader".
Loader loader_named(const QString& name) {
    if (name == u"forge")
        return Loader::forge;
    if (name == u"neoforge")
        return Loader::neoforge;
    if (name == u"fabric" || name == u"fabric-loader")
        return Loader::fabric;
    if (name == u"quilt" || name == u"quilt-loader")
        return Loader::quilt;
    return Loader::none;
}

// Loader versions come with the Minecraft version around them in some
// launchers' records: "1.20.1-47.2.0" for Forge, "0.15.7-1.20.1" for Fabric.
// The launchers that install a pack take the loader's own version.
QString exact_loader_version(Loader loader, QString version, const QString& minecraft_version) {
    // With no Minecraft version the text to strip would be a bare '-', which could cut into a
    // version that merely starts or ends with one.
    if (minecraft_version.isEmpty())
        return version;
    // For Minecraft "1.20.1", "1.20.1-47.2.0" loses its first 7 characters, the dash included, and
    // becomes "47.2.0"; a plain "47.2.0" passes through untouched.
    if ((loader == Loader::forge || loader == Loader::neoforge) &&
        version.startsWith(minecraft_version + u'-'))
        version.remove(0, minecraft_version.size() + 1);
    // Here the Minecraft version trails: "0.15.7-1.20.1" loses its last 7 characters and leaves
    // "0.15.7".
    if ((loader == Loader::fabric || loader == Loader::quilt) &&
        version.endsWith(u'-' + minecraft_version))
        version.chop(minecraft_version.size() + 1);
    return version;
}

// "forge-47.2.0", "neoforge-21.1.77", "fabric-0.15.7-1.20.1": CurseForge's
// names for a loader and its version.
void set_loader_from_curseforge_name(Runtime& runtime, const QString& name) {
    // Only the first dash splits, so "fabric-0.15.7-1.20.1" gives "fabric" and "0.15.7-1.20.1",
    // and the latter is then trimmed. No dash (-1) or nothing before it (0) leaves the runtime
    // without a loader.
    const qsizetype dash = name.indexOf(u'-');
    if (dash <= 0)
        return;
    runtime.loader = loader_named(name.left(dash));
    if (runtime.loader != Loader::none)
        runtime.loader_version =
            exact_loader_version(runtime.loader, name.mid(dash + 1), runtime.minecraft_version);
}

// Reads runtime.minecraft_version, so the caller must have filled that in first. A second call
// replaces both the loader and its version.
void set_loader(Runtime& runtime, Loader loader, const QString& version) {
    runtime.loader = loader;
    runtime.loader_version = exact_loader_version(loader, version, runtime.minecraft_version);
}

} // namespace

std::optional<Runtime> read_curseforge_instance(const QByteArray& json) {
    const std::optional<QJsonObject> instance = json_object(json);
    if (!instance)
        return std::nullopt;
    Runtime runtime{.name = (*instance)[u"name"].toString(),
                    .minecraft_version = (*instance)[u"gameVersion"].toString()};
    set_loader_from_curseforge_name(runtime, (*instance)[u"baseModLoader"][u"name"].toString());
    return runtime;
}

std::optional<Runtime> read_modrinth_profile(const QByteArray& json) {
    const std::optional<QJsonObject> profile = json_object(json);
    if (!profile)
        return std::nullopt;
    // Indexing a missing value gives another undefined value, so a profile without "metadata" ends
    // as a Runtime with empty texts rather than as nothing.
    const QJsonValue metadata = (*profile)[u"metadata"];
    Runtime runtime{.name = metadata[u"name"].toString(),
                    .minecraft_version = metadata[u"game_version"].toString()};
    const Loader loader = loader_named(metadata[u"loader"].toString());
    // An unknown loader's version is not recorded, so a version never stands beside Loader::none
    // here.
    if (loader != Loader::none)
        set_loader(runtime, loader, metadata[u"loader_version"][u"id"].toString());
    return runtime;
}

std::optional<Runtime> read_mmc_pack(const QByteArray& json) {
    const std::optional<QJsonObject> pack = json_object(json);
    if (!pack)
        return std::nullopt;
    static const std::pair<QLatin1StringView, Loader> loader_components[] = {
        {QLatin1StringView("net.minecraftforge"), Loader::forge},
        {QLatin1StringView("net.neoforged"), Loader::neoforge},
        {QLatin1StringView("net.fabricmc.fabric-loader"), Loader::fabric},
        {QLatin1StringView("org.quiltmc.quilt-loader"), Loader::quilt},
    };
    Runtime runtime;
    // Two passes, because the loader may be listed before Minecraft: in a single pass, a Forge
    // "1.20.1-47.2.0" met first would keep its prefix.
    const QJsonArray components = (*pack)[u"components"].toArray();
    for (const QJsonValue& component : components)
        if (component[u"uid"].toString() == u"net.minecraft")
            runtime.minecraft_version = component[u"version"].toString();
    for (const QJsonValue& component : components)
        for (const auto& [uid, loader] : loader_components)
            if (component[u"uid"].toString() == uid)
                set_loader(runtime, loader, component[u"version"].toString());
    return runtime;
}

// instance.cfg is an INI file; the name is its "name" key, in [General] or
// before any section.
QString read_instance_cfg_name(const QByteArray& cfg) {
    // The first matching line wins. Trimming also takes off the '\r' of Windows line ends, and
    // mid(5) skips the "name=" itself.
    for (const QByteArray& line : cfg.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("name="))
            return QString::fromUtf8(trimmed.mid(5)).trimmed();
    }
    return {};
}

std::optional<MrpackIndex> read_mrpack_index(const QByteArray& json) {
    const std::optional<QJsonObject> index = json_object(json);
    if (!index || (*index)[u"game"].toString() != u"minecraft")
        return std::nullopt;
    MrpackIndex pack;
    const QJsonObject dependencies = (*index)[u"dependencies"].toObject();
    pack.runtime = {.name = (*index)[u"name"].toString(),
                    .minecraft_version = dependencies[u"minecraft"].toString()};
    // The "minecraft" key is among these too; loader_named gives none for it, so it is passed
    // over. Should two loaders be listed, the last one visited stays.
    for (auto dependency = dependencies.begin(); dependency != dependencies.end(); ++dependency)
        if (const Loader loader = loader_named(dependency.key()); loader != Loader::none)
            set_loader(pack.runtime, loader, dependency.value().toString());
    const QJsonArray files = (*index)[u"files"].toArray();
    pack.has_remote_files = !files.isEmpty();
    for (const QJsonValue& file : files) {
        const QString path = file[u"path"].toString();
        // One '/' in all means directly in mods/: "mods/a.jar" and "mods/a.JAR" count,
        // "mods/sub/a.jar" and "mods/a.jar.disabled" do not.
        if (path.startsWith(u"mods/") && path.count(u'/') == 1 &&
            path.endsWith(u".jar", Qt::CaseInsensitive))
            ++pack.listed_mods;
    }
    return pack;
}

std::optional<CurseForgeManifest> read_curseforge_manifest(const QByteArray& json) {
    const std::optional<QJsonObject> manifest = json_object(json);
    if (!manifest || !(*manifest)[u"minecraft"].isObject())
        return std::nullopt;
    const QJsonObject minecraft = (*manifest)[u"minecraft"].toObject();
    // The default folder name applies when "overrides" is absent or not a text; an empty text is
    // kept as it is.
    CurseForgeManifest pack{.runtime = {.name = (*manifest)[u"name"].toString(),
                                        .minecraft_version = minecraft[u"version"].toString()},
                            .overrides =
                                (*manifest)[u"overrides"].toString(QStringLiteral("overrides"))};
    const QJsonArray loaders = minecraft[u"modLoaders"].toArray();
    // The primary loader, else the first listed.
    QString chosen = loaders.isEmpty() ? QString() : loaders.first()[u"id"].toString();
    // The loop runs to the end, so the last of several primary loaders wins.
    for (const QJsonValue& loader : loaders)
        if (loader[u"primary"].toBool())
            chosen = loader[u"id"].toString();
    // Without loaders the choice is empty and has no dash, so the runtime keeps Loader::none.
    set_loader_from_curseforge_name(pack.runtime, chosen);
    return pack;
}

} // namespace packs
