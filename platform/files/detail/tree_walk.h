#pragma once

#include "platform/files/detail/folder_stamp.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

// The one walk of a source tree that both the measure and the copy make, so
// that they meet the same entries in the same order: links followed, a folder
// met again inside itself not gone round, each folder's stamp read before it
// is listed (listing it moves its access time).
namespace platform::files {

// A subfolder as the walk found it: its stamp, and where the visitor placed it
// in its own count of the walk.
struct FoundFolder {
    FolderStamp stamp;
    std::uint64_t walk_position = 0;
};

// What a visitor gives the walk, with Folder what it keeps for a folder while
// the walk lists it:
//   bool going_on(const QString& from)            asked before each entry
//   void file(const QFileInfo& entry, const QString& to, const Folder& folder)
//   void other(const QFileInfo& entry)            neither a file nor a folder
//   std::optional<FoundFolder> read_subfolder(const QFileInfo& entry)
//   void loop(const QFileInfo& entry, const FoundFolder& found)
//   std::optional<Folder> enter_subfolder(const QFileInfo& entry, const QString& to,
//                                         const FoundFolder& found, const Folder& parent)
//   void leave(const Folder& folder)              once the folder is listed
template <typename Visitor> class TreeWalk {
public:
    using Folder = typename Visitor::Folder;

    explicit TreeWalk(Visitor& visitor) : visitor_(visitor) {}

    // Walks the folder `from`, known by `identity`, into `to`. The names
    // left_out, in this folder only, are passed over.
    void walk(const QString& from, const QString& to, const FolderIdentity& identity,
              const Folder& folder, const QStringList& left_out = {}) {
        open_folders_.push_back(identity);
        QDirIterator entries(from,
                             QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        while (entries.hasNext() && visitor_.going_on(from)) {
            entries.next();
            if (left_out.contains(entries.fileName()))
                continue;
            const QFileInfo entry = entries.fileInfo();
            const QString target = to + QDir::separator() + entries.fileName();
            if (entry.isDir())
                walk_subfolder(entry, target, folder);
            else if (entry.isFile())
                visitor_.file(entry, target, folder);
            else
                visitor_.other(entry);
        }
        open_folders_.pop_back();
        visitor_.leave(folder);
    }

private:
    void walk_subfolder(const QFileInfo& entry, const QString& to, const Folder& parent) {
        const std::optional<FoundFolder> found = visitor_.read_subfolder(entry);
        if (!found)
            return;
        const FolderIdentity identity = identity_of(found->stamp);
        if (std::find(open_folders_.begin(), open_folders_.end(), identity) != open_folders_.end())
            return visitor_.loop(entry, *found);
        if (const std::optional<Folder> folder =
                visitor_.enter_subfolder(entry, to, *found, parent))
            walk(entry.filePath(), to, identity, *folder);
    }

    Visitor& visitor_;
    // The folders being listed, the source's top first.
    std::vector<FolderIdentity> open_folders_;
};

} // namespace platform::files
