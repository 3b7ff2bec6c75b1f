#pragma once

#include "platform/base/operation_error.h"
#include "platform/zip/detail/archive.h"
#include "platform/zip/detail/text_arena.h"
#include "platform/zip/extract.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// The part of an extraction that depends on the order of the entries, settled
// in archive order by one thread before any file is written: which folders to
// make (made here, as the entries ask for them, but for those below a folder
// made here, which nothing can be in the way of: those are listed, and made
// afterwards on several threads), which entry's copy of each path is the one
// that stays, and which entry fails first over a name, a folder or a file in
// the way. What is left, writing the files, may then happen in any order.
namespace platform::zip {

struct FileTask {
    std::size_t index = 0;  // of the entry
    std::uint64_t size = 0; // as recorded
    // Cleaned, in UTF-8, with '\\' between components; kept in the plan.
    std::string_view relative_path;
    // A later entry writes the same path. This copy is still read through, so
    // that a damaged one fails the extraction as it would if written first.
    bool superseded = false;
    // Its folder was made by this extraction, so nothing stood at its target
    // before: no need to ask the file system.
    bool in_made_folder = false;
};

// A folder to make below one the plan made, with the first entry that asked
// for it.
struct DeferredFolder {
    QString folder; // a Windows path text
    std::size_t entry_index = 0;
    std::size_t files_before = 0; // of the plan, when that entry came
    int depth = 0;                // below the destination
};

struct Plan {
    QString destination;
    TextArena paths;
    // In archive order, and only entries before planned_failure.
    std::vector<FileTask> files;
    // The first entry that failed, if one did.
    std::optional<base::Failure> planned_failure;
    // Windows path texts of the folders the plan made, in the order made,
    // the deferred ones among them.
    std::vector<QString> made_folders;
    // In the order the entries asked for them, each after its parent.
    std::vector<DeferredFolder> deferred_folders;
    // Each file marked superseded with the later file that writes its path,
    // both by place in `files`.
    std::vector<std::pair<std::size_t, std::size_t>> supersessions;

    // A Windows path text under the destination.
    QString target(const FileTask& task) const;
};

// Reads every entry record of archive, makes the folders under destination
// (which must exist) and returns the files left to write: those of scope.
Plan plan_extraction(const zip::Archive& archive, const QString& destination,
                     const ExtractScope& scope = {});

// Makes the plan's deferred folders, a depth at a time, on `threads` threads
// (the calling one among them). A folder that cannot be made ends the plan at
// the entry that asked for it, as making it in archive order would have: that
// entry's failure becomes the planned one, and only the files before it stay.
void make_deferred_folders(const zip::Archive& archive, Plan& plan, int threads);

// Removes the folders the plan made that are empty, deepest first, so that
// an extraction that fails leaves no folder of its own behind; a folder that
// holds a file the extraction wrote stays with it.
void remove_empty_made_folders(const Plan& plan);

} // namespace platform::zip
