#pragma once

#include "platform/base/c_handle.h"
#include "platform/base/result.h"

#include <QString>

#include <zip.h>

#include <memory>

// An archive opened for reading by one thread, and the records of its entries.
// libzip handles are not shared between threads: each thread opens its own.
namespace platform::zip {

struct Entry {
    zip_uint64_t index = 0;
    QString name; // as stored, for messages
    zip_uint64_t size = 0;
    zip_uint64_t compressed_size = 0;
    zip_uint16_t compression_method = ZIP_CM_STORE;
    zip_uint16_t encryption_method = ZIP_EM_NONE;

    // ZIP marks folders by a trailing separator; some Windows tools write '\'.
    bool is_folder() const;
};

// "the entry "name" of the archive "path"", as a failure's technical detail
// names an entry.
QString describe(const Entry& entry, const QString& archive_path);

// A path as a failure's technical detail shows it: quoted, in the file
// system's form.
QString shown(const QString& path);

// Opened read-only, so there is nothing to write back: discarded, never closed.
using ZipHandle = base::CHandle<zip_t, zip_discard>;

class Archive {
public:
    // archive_path is a Windows path text.
    static base::Result<Archive> open(const QString& archive_path);

    zip_t& handle() const { return *handle_; }
    zip_uint64_t entry_count() const;
    // Fails when the record cannot be read whole.
    base::Result<Entry> read_entry(zip_uint64_t index) const;

private:
    Archive(const QString& path, std::unique_ptr<char[]> stream_buffer, ZipHandle handle);

    QString path_;
    // Declared before the handle: the stream reads into it until the handle goes.
    std::unique_ptr<char[]> stream_buffer_;
    ZipHandle handle_;
};

} // namespace platform::zip
