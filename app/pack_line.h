#pragma once

#include "packs/pack_info.h"

#include <QString>

// The line under the selection that says what a pack is before the player
// chooses a launcher: "Modpack Forge 47.2.0 pour Minecraft 1.20.1 · 214 mods
// · 612 Mo", and, where it matters, what a launcher will make of it.
namespace pack_line {

QString describe(const packs::PackInfo& pack);

} // namespace pack_line
