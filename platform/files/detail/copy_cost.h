#pragma once

#include "platform/files/detail/folder_stamp.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What a tree copy will write, found before it writes anything: the bytes for
// its progress and the room it needs on the destination's volume.
namespace platform::files {

// Copying a file is mostly system calls that wait on the file system, so
// more threads than processors still help: on two processors, four copied a
// modpack-like tree and a tree of small files fastest of one to four. The
// room a copy needs depends on it too: each thread may hold a new file beside
// the one it replaces.
inline constexpr int copying_threads = 4;

struct CopyCost {
    // The size of every file in the source.
    qint64 total_bytes = 0;
    // What the destination's volume must have free for the copy to complete.
    qint64 space_needed = 0;
    // The stamp of each source subfolder, by its path as the copy's walk
    // spells it, read before the folder was listed: listing a folder moves
    // its access time, and the copy must give the time it had before.
    QHash<QString, FolderStamp> folder_stamps;
};

// Walks native_source as the copy does, links followed, with the stamp of
// the source itself. With destination_exists, each file is weighed against
// the one it would replace in native_destination. The names left_out, at the
// source's top, are not copied.
CopyCost measure_copy(const QString& native_source, const FolderStamp& source_stamp,
                      const QString& native_destination, bool destination_exists,
                      const QStringList& left_out);

} // namespace platform::files
