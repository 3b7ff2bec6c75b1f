#pragma once

#include "platform/base/byte_progress.h"
#include "platform/base/replacing_file.h"
#include "platform/base/result.h"
#include "platform/zip/detail/archive.h"
#include "platform/zip/detail/entry_reader.h"
#include "platform/zip/detail/plan.h"

namespace platform::zip {

// Writes the pieces in order to the new file, in as few system calls as the
// system allows (file_writer_posix.cpp, file_writer_windows.cpp). A system
// that writes one buffer per call has small pieces copied together into
// `gathered` first.
base::Result<void, base::SystemProblem>
write_pieces(base::ReplacingFile& file, EntryReader::Pieces pieces, GrowingBuffer& gathered);

// Writes planned files on one thread.
class ZipFileWriter {
public:
    // Every byte read from an entry is added to `read`; see EntryReader for
    // whole_entry_limit and mapping_window.
    ZipFileWriter(const zip::Archive& archive, const zip::Plan& plan, base::SharedByteCount& read,
                  std::uint64_t whole_entry_limit, std::size_t mapping_window);

    base::Result<void> write(const zip::FileTask& task);

private:
    const zip::Archive& archive_;
    const zip::Plan& plan_;
    base::SharedByteCount& read_;
    EntryReader reader_;
    GrowingBuffer gathered_;
};

} // namespace platform::zip
