#pragma once

#include "platform/base/byte_progress.h"
#include "platform/base/result.h"
#include "platform/zip/detail/archive.h"
#include "platform/zip/detail/plan.h"

#include <QString>

#include <vector>

namespace platform::zip {

// Writes planned files from one archive handle, on one thread.
class ZipFileWriter {
public:
    // Every byte read from an entry is added to `read`.
    ZipFileWriter(const zip::Archive& archive, const QString& archive_path,
                  base::SharedByteCount& read);

    base::Result<void> write(const zip::FileTask& task);

private:
    struct Output;
    base::Result<void> copy_entry_bytes(const zip::FileTask& task, zip_file_t& file,
                                        Output* output);
    base::Failure read_failure(const zip::FileTask& task, zip_error_t& error,
                               const QString& message) const;

    const zip::Archive& archive_;
    QString archive_path_;
    base::SharedByteCount& read_;
    std::vector<char> buffer_;
};

} // namespace platform::zip
