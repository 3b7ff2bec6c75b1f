#pragma once

#include "platform/base/byte_progress.h"
#include "platform/base/result.h"

#include <QString>

// The Modrinth packs handed to today's Modrinth App. The app reads a pack
// only when the player confirms its install, which may be long after this
// program has ended, so each one is kept in a folder of ours, and those older
// than a week are removed by a later run.
namespace modrinth_packs {

// The folder, under the user's local application data; made when missing.
platform::base::Result<QString> folder();

// Removes the packs of earlier runs older than a week, and what a run killed
// while writing one left.
void remove_old_packs();

// Copies the pack file at source to target, written beside it and renamed
// into place.
platform::base::Result<void> copy_pack(const QString& source, const QString& target,
                                       const platform::base::ByteProgress& progress);

} // namespace modrinth_packs
