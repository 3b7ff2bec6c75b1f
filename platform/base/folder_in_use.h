#pragma once

#include <QString>

#include <memory>

// A folder that a run marks as its own for as long as it lives, so that other
// runs can tell the folder of a run that died from the folder of one still
// going. The mark is the system's own: a lock on the folder here, an open
// handle that refuses deletion on Windows; both go with the process, however
// it ends, and neither adds a file to the folder.
namespace platform::base {

class FolderInUse {
public:
    // native_path must name an existing folder.
    explicit FolderInUse(const QString& native_path);
    ~FolderInUse();

    FolderInUse(const FolderInUse&) = delete;
    FolderInUse& operator=(const FolderInUse&) = delete;

    // Whether the mark could be set.
    bool is_held() const { return mark_ != nullptr; }

private:
    // What the system keeps open for the mark, as each system has it.
    struct Mark;
    std::unique_ptr<Mark> mark_;
};

// Whether a live process, this one included, holds a FolderInUse on the
// folder at native_path.
[[nodiscard]] bool is_folder_in_use(const QString& native_path);

} // namespace platform::base
