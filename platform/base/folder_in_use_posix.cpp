#include "platform/base/folder_in_use.h"

#include "platform/base/unique_descriptor.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <utility>

namespace platform::base {

struct FolderInUse::Mark {
    UniqueDescriptor folder;
};

namespace {

UniqueDescriptor open_folder(const QString& native_path) {
    return UniqueDescriptor(
        ::open(QFile::encodeName(native_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

// A lock belongs to the open folder, not to the process's other openings of
// it, so a probe from this same process sees it too.
FolderInUse::FolderInUse(const QString& native_path) {
    UniqueDescriptor folder = open_folder(native_path);
    if (folder && ::flock(folder.get(), LOCK_SH | LOCK_NB) == 0)
        mark_ = std::make_unique<Mark>(Mark{std::move(folder)});
}

FolderInUse::~FolderInUse() = default;

bool is_folder_in_use(const QString& native_path) {
    const UniqueDescriptor probe = open_folder(native_path);
    return probe && ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0;
}

} // namespace platform::base
