#pragma once

#include "platform/base/operation_error.h"
#include "platform/base/replacing_file.h"
#include "platform/base/result.h"
#include "platform/files/file_copy.h"

#include <QFile>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

// What both per-platform file copies share: their buffers and the steps of
// writing a new copy. Only how the bytes travel and how the times and bits are
// given depend on the system.
namespace platform::files {

// Large enough that a big file costs few system calls, small enough that each
// copy under way holds little memory.
constexpr std::size_t chunk_size = std::size_t(256) << 10;

// A buffer for copying or comparing a file of `size` bytes, no larger than the
// file so that many small files cost little. Each copy makes its own and frees
// it when done, so that nothing outlives the copy on a thread of the pool: a
// buffer kept per thread would be a thread_local object with a destructor,
// which the thread library then has to run as the thread ends.
std::vector<char> chunk_for(qint64 size);

using CopyContents = std::function<base::Result<void>(base::ReplacingFile& output)>;
// Gives the open new file its times and permission bits; empty for a file
// that keeps those of now.
using StampFile = std::function<base::Result<void, base::SystemProblem>(QFile& file)>;

// Writes the new contents beside `to` (native), stamps them and moves them
// over `to`.
base::Result<void> write_new_copy(const QString& to, const CopyContents& copy_contents,
                                  const StampFile& stamp);

// Where a copy through this process reads its pieces: `read` gives the count
// read, 0 at the end or negative on failure, and then `problem` what the
// system said.
struct PieceSource {
    std::function<qint64(char* data, qint64 size)> read;
    std::function<base::SystemProblem()> problem;
};

// Copies the `size` bytes of `from` piece by piece into the new file for `to`.
base::Result<void> copy_pieces(const PieceSource& source, qint64 size, base::ReplacingFile& output,
                               const QString& from, const QString& to, const CopiedBytes& copied);

// One piece of the contents, written whole and told to `copied`; none once a
// stop is requested.
base::Result<void> write_piece(base::ReplacingFile& output, const char* data, qint64 size,
                               const QString& to, const CopiedBytes& copied);

} // namespace platform::files
