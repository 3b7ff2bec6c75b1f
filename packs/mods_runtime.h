#pragma once

#include "packs/pack_info.h"
#include "platform/base/result.h"

#include <QString>

#include <optional>

// What a pack runs on, told by its mods when its own metadata does not say.
namespace packs {

struct ModsRuntime {
    QString minecraft_version;
    Loader loader = Loader::none;
};

// The Minecraft version and loader that every mod of info's game folder
// naming an exact Minecraft version names alike, from each jar's own
// metadata (fabric.mod.json, quilt.mod.json, META-INF/mods.toml,
// META-INF/neoforge.mods.toml); nothing when no mod names one, or two differ.
// A version range names none. The mods do not say their loader's exact
// version. From an archive, mods/ is first extracted into scratch_folder (a
// Windows path text of an existing folder, which the caller removes); a folder
// is read where it is.
platform::base::Result<std::optional<ModsRuntime>>
runtime_from_mods(const QString& source_path, const PackInfo& info, const QString& scratch_folder);

} // namespace packs
