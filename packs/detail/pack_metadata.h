#pragma once

#include "packs/pack_info.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The launchers' metadata files, each read for what it says the pack runs
// on. Nothing when the file is not the JSON object its launcher writes.
namespace packs {

// Defaults everywhere, so that a reader names only what its file says.
struct Runtime {
    QString name = {};
    QString minecraft_version = {};
    Loader loader = Loader::none;
    QString loader_version = {};
};

// CurseForge's minecraftinstance.json.
[[nodiscard]] std::optional<Runtime> read_curseforge_instance(const QByteArray& json);
// The old Modrinth App's profile.json.
[[nodiscard]] std::optional<Runtime> read_modrinth_profile(const QByteArray& json);
// MultiMC's and Prism's mmc-pack.json; the name is instance.cfg's.
[[nodiscard]] std::optional<Runtime> read_mmc_pack(const QByteArray& json);
QString read_instance_cfg_name(const QByteArray& cfg);

struct MrpackIndex {
    Runtime runtime = {};
    bool has_remote_files = false;
    int listed_mods = 0; // .jar files the index lists directly in mods/
};
[[nodiscard]] std::optional<MrpackIndex> read_mrpack_index(const QByteArray& json);

struct CurseForgeManifest {
    Runtime runtime = {};
    QString overrides = {}; // the folder beside the manifest that holds the files
};
// A manifest.json counts only when it names its Minecraft.
[[nodiscard]] std::optional<CurseForgeManifest> read_curseforge_manifest(const QByteArray& json);

} // namespace packs
