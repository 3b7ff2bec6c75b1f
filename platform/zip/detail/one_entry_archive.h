#pragma once

#include "platform/base/c_handle.h"
#include "platform/zip/detail/archive_file.h"
#include "platform/zip/detail/central_directory.h"

#include <zip.h>

#include <cstdint>
#include <string>

namespace platform::zip {

using EntryFile = base::CHandle<zip_file_t, zip_fclose>;

// One entry of the archive as libzip reads it, for the methods only libzip
// inflates: libzip is shown an archive of that entry alone, made of a local
// header and a directory written here around the entry's compressed bytes,
// which are read from the archive's file where our directory put them. So
// libzip never picks a directory of its own, which could be another than
// the one our checks ran on, and holds nothing for the other entries.
class OneEntryArchive {
public:
    // data_at is where the entry's compressed bytes start in `file`.
    OneEntryArchive(const ArchiveFile& file, const DirectoryRecord& record, std::uint64_t data_at);
    OneEntryArchive(const OneEntryArchive&) = delete;
    OneEntryArchive& operator=(const OneEntryArchive&) = delete;

    // The entry opened for reading, or nothing with libzip's error in `error`,
    // which the caller finishes with zip_error_fini. It must be closed before
    // this object goes.
    EntryFile open_entry(zip_error_t& error);

private:
    static zip_int64_t serve_command(void* self, void* data, zip_uint64_t length,
                                     zip_source_cmd_t command);
    zip_int64_t serve(void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t read(char* data, std::uint64_t length);
    std::uint64_t size() const { return header_.size() + data_size_ + directory_.size(); }

    const ArchiveFile& file_;
    std::uint64_t data_at_;
    std::uint64_t data_size_;
    std::string header_;
    std::string directory_;
    std::uint64_t position_ = 0;
    zip_error_t error_;
    base::CHandle<zip_error_t, zip_error_fini> error_contents_;
    // Last, so that it goes first: it calls back into the members above.
    base::CHandle<zip_t, zip_discard> archive_;
};

} // namespace platform::zip
