/*
 * Lets the pack readers ask the same questions of a folder and of an archive. Whether archive_
 * holds a value, settled once in open, picks the branch: folder sources ask the disk at each call,
 * archive sources scan the archive's listing. Paths go in and come out relative to the source,
 * with '/' between components.
 */
#include "packs/detail/pack_source.h"

#include "platform/base/operation_error.h"
#include "platform/base/win_path.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

using namespace platform;

namespace packs {

namespace {

// "" for the root, else the folder with a '/' after it.
QString prefix_of(const QString& folder) {
    // The closing '/' keeps "mods" from matching "mods2/a.jar"; the empty prefix matches every
    // path.
    return folder.isEmpty() ? QString() : folder + u'/';
}

// Qt leaves hidden entries out of a listing unless asked for them.
constexpr QDir::Filters every_entry =
    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

} // namespace

QString path_in(const QString& folder, const QString& name) {
    return prefix_of(folder) + name;
}

base::Result<PackSource> PackSource::open(const QString& source_path) {
    const QFileInfo info(base::to_native(source_path));
    // A path that does not exist is no folder either, so it goes on to the archive reader, whose
    // error is returned.
    if (info.isDir())
        return PackSource(source_path, std::nullopt);
    base::Result<zip::ArchiveContents> contents = zip::ArchiveContents::open(source_path);
    if (!contents)
        return std::move(contents).error();
    return PackSource(source_path, std::move(*contents));
}

QString PackSource::native(const QString& relative) const {
    return base::to_native(base::join(path_, relative));
}

bool PackSource::is_file(const QString& path) const {
    if (!archive_)
        return QFileInfo(native(path)).isFile();
    return std::ranges::any_of(archive_->items(), [&](const zip::ArchiveItem& item) {
        return !item.folder && item.path == path;
    });
}

bool PackSource::is_folder(const QString& path) const {
    if (!archive_)
        return QFileInfo(native(path)).isDir();
    const QString prefix = prefix_of(path);
    // An archive need not list its folders: "mods/a.jar" alone is enough to make "mods" one.
    return std::ranges::any_of(archive_->items(), [&](const zip::ArchiveItem& item) {
        return (item.folder && item.path == path) || item.path.startsWith(prefix);
    });
}

QStringList PackSource::children(const QString& folder) const {
    QStringList names;
    if (!archive_) {
        for (const QFileInfo& entry : QDir(native(folder)).entryInfoList(every_entry))
            names << (entry.isDir() ? entry.fileName() + u'/' : entry.fileName());
        return names;
    }
    const QString prefix = prefix_of(folder);
    QSet<QString> seen;
    for (const zip::ArchiveItem& item : archive_->items()) {
        // An entry equal to the prefix itself would yield an empty name.
        if (!item.path.startsWith(prefix) || item.path.size() == prefix.size())
            continue;
        const QString below = item.path.mid(prefix.size());
        // Below "mods/", the item "mods/sub/a.jar" leaves "sub/a.jar", which is cut after its
        // first '/' to "sub/".
        const qsizetype separator = below.indexOf(u'/');
        const QString name = separator >= 0 ? below.left(separator + 1)
                             : item.folder  ? below + u'/'
                                            : below;
        // Many items share one subfolder, so its name is taken once; the list keeps the order of
        // first appearance.
        if (!seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    return names;
}

std::optional<QByteArray> PackSource::read_metadata(const QString& path) const {
    if (archive_)
        return archive_->read_small_file(path, metadata_size_cap);
    QFile file(native(path));
    // The size is checked before anything is read. A missing file has size 0 and fails at open
    // instead.
    if (file.size() > metadata_size_cap || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading broke off, so a partial file is caught here.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::vector<SourceFile> PackSource::files_under(const QString& folder) const {
    std::vector<SourceFile> files;
    const QString prefix = prefix_of(folder);
    if (archive_) {
        const std::vector<zip::ArchiveItem>& items = archive_->items();
        // The index is kept with the file, so that its item can be found again in the listing.
        for (std::size_t index = 0; index < items.size(); ++index)
            if (!items[index].folder && items[index].path.startsWith(prefix))
                files.push_back({items[index].path, items[index].size, index});
        return files;
    }
    // Absolute, so that the walk's paths and the folder's compare alike
    // whatever the source's path was.
    const QFileInfo root_info(native(folder));
    if (!root_info.isDir())
        return files;
    const QString root = root_info.absoluteFilePath();
    const QDir root_folder(root);
    // Without FollowSymlinks the walk does not enter symbolic links to folders, so a link back to
    // a parent cannot make it circle.
    QDirIterator walk(root, QDir::Files | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        // The walk's paths are made relative to the folder, then put back below the source: for
        // folder "a", the file "b/c.txt" becomes "a/b/c.txt".
        files.push_back(
            {prefix + root_folder.relativeFilePath(walk.filePath()), walk.fileInfo().size()});
    }
    return files;
}

QString PackSource::file_path(const SourceFile& file) const {
    return base::join(path_, file.path);
}

} // namespace packs
