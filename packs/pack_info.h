#pragma once

#include "platform/base/result.h"

#include <QString>
#include <QStringList>

// What a modpack is, read from a folder or an archive without extracting it:
// which launcher's shape it has, where its game folder is, and what it runs
// on, from the few small files that say so.
namespace packs {

enum class PackShape {
    curseforge_instance, // minecraftinstance.json
    modrinth_profile,    // the old Modrinth App's profile.json
    multimc_instance,    // MultiMC or Prism: instance.cfg, mmc-pack.json
    mrpack,              // modrinth.index.json
    curseforge_export,   // manifest.json, the files as CurseForge references
    bare_folder,         // mods/, config/...
};

enum class Loader { none, forge, neoforge, fabric, quilt };

struct PackInfo {
    PackShape shape = PackShape::bare_folder;
    // Folders of the source, relative, '/' between components, installed in
    // this order into the instance: "" for the root, "Pack/.minecraft"; for
    // a mrpack "overrides" then "client-overrides".
    QStringList game_roots;
    // Names directly in a game root that are another launcher's bookkeeping
    // (profile.json, instance.cfg, mmc-pack.json), not copied into a
    // CurseForge instance.
    QStringList left_out;
    // The pack's own name when its metadata gives one, else "".
    QString name;
    QString minecraft_version; // "" when unknown
    Loader loader = Loader::none;
    QString loader_version; // exact, as the launchers take it; "" when unknown
    // minecraftinstance.json directly in the (first) game root.
    bool has_curseforge_instance_file = false;
    // A mrpack whose index lists files to download.
    bool mrpack_has_remote_files = false;
    // Of the game folder, left-out names aside; mods are the .jar files
    // directly in mods/ (for a mrpack, those its index lists there too).
    qint64 size = 0;
    qint64 file_count = 0;
    int mod_count = 0;
};

// source_path (a Windows path text) is a folder or an archive (.zip or
// .mrpack). A metadata file that is not valid JSON, or larger than a few MiB,
// leaves the pack a bare folder. Fails only when the source cannot be read
// at all.
platform::base::Result<PackInfo> read_pack(const QString& source_path);

} // namespace packs
