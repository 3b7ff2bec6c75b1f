#pragma once

#include "packs/pack_info.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A mod's own word on the Minecraft it runs on, as its loader's metadata
// file in the jar gives it.
namespace packs {

struct ModClaim {
    QString minecraft_version;
    Loader loader = Loader::none;
};

// Nothing when the file names no exact Minecraft version (a range, or no
// dependency on Minecraft at all) or is not what its loader reads.
std::optional<ModClaim> read_fabric_mod_json(const QByteArray& json);
std::optional<ModClaim> read_quilt_mod_json(const QByteArray& json);
// Forge's and NeoForge's mods.toml; NeoForge's own name for it says
// neoforge, and so does a mods.toml that depends on "neoforge".
std::optional<ModClaim> read_mods_toml(const QByteArray& toml, Loader loader);

} // namespace packs
