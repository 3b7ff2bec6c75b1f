#pragma once

#include "platform/base/result.h"
#include "platform/zip/archive_contents.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A pack's source seen the same way whether it is a folder or an archive:
// paths relative to it with '/' between components, as the archive's
// listing cleans them or as the folder holds them.
namespace packs {

struct SourceFile {
    QString path;
    qint64 size = 0;
    std::size_t item = 0; // in the archive's listing; 0 for a folder
};

class PackSource {
public:
    // Metadata files larger than this are not read: no real one comes near.
    static constexpr qint64 metadata_size_cap = 4 << 20;

    static platform::base::Result<PackSource> open(const QString& source_path);

    const QString& path() const { return path_; }
    // Nothing for a folder.
    const platform::zip::ArchiveContents* archive() const {
        return archive_ ? &*archive_ : nullptr;
    }

    [[nodiscard]] bool is_file(const QString& path) const;
    [[nodiscard]] bool is_folder(const QString& path) const;
    // The names directly in folder ("" for the root), a folder's with a '/'
    // at its end.
    QStringList children(const QString& folder) const;
    // Nothing when missing, unreadable or beyond metadata_size_cap.
    [[nodiscard]] std::optional<QByteArray> read_metadata(const QString& path) const;
    // Every file below folder ("" for all).
    std::vector<SourceFile> files_under(const QString& folder) const;
    // A file of a folder source, as a Windows path text.
    QString file_path(const SourceFile& file) const;

private:
    PackSource(const QString& path, std::optional<platform::zip::ArchiveContents> archive)
        : path_(path), archive_(std::move(archive)) {}

    QString native(const QString& relative) const;

    QString path_;
    std::optional<platform::zip::ArchiveContents> archive_;
};

// "a/b" below "" is "a/b", below "a" is "b"; folder and path are source paths.
QString path_in(const QString& folder, const QString& name);

} // namespace packs
