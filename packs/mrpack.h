#pragma once

#include "packs/pack_info.h"
#include "platform/base/byte_progress.h"
#include "platform/base/result.h"

#include <QString>

// A Modrinth modpack file (.mrpack) made from a pack, for the launchers that
// install a pack only from such a file.
namespace packs {

// Writes target_path (a Windows path text) as a Modrinth pack: its index
// (modrinth.index.json: format 1, game "minecraft", version "1.0.0", named
// pack_name, no files to download, the dependencies on Minecraft and the
// loader at their exact versions from info), then the files of info's game
// roots, left-out names aside, under overrides/ (a later root's file wins over
// an earlier one's of the same name). The file is written beside its target
// and renamed into place: no half-written file ever stands under the final
// name, and no temporary file is left on failure. From an archive, the
// entries' compressed data is copied as it is; from a folder, files already
// compressed (.jar, .zip, .png, .ogg...) are stored and the others deflated.
// `progress` follows the bytes read from the source. info must name the
// Minecraft version, and the loader's version when it names a loader: the
// Modrinth App refuses a pack without them.
platform::base::Result<void> write_mrpack(const QString& source_path, const PackInfo& info,
                                          const QString& pack_name, const QString& target_path,
                                          const platform::base::ByteProgress& progress = {});

} // namespace packs
