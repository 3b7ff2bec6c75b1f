#pragma once

#include "byte_progress.h"
#include "operation_error.h"
#include "zip_archive.h"
#include "zip_plan.h"

#include <QString>

#include <vector>

// Writes planned files from one archive handle, on one thread.
class ZipFileWriter {
public:
    // Every byte read from an entry is added to `read`.
    ZipFileWriter(const zip_archive::Archive& archive, const QString& archive_path,
                  SharedByteCount& read);

    // Throws OperationError.
    void write(const zip_plan::FileTask& task);

private:
    struct Output;
    void copy_entry_bytes(const zip_plan::FileTask& task, zip_file_t& file, Output* output);
    OperationError read_failure(const zip_plan::FileTask& task, zip_error_t& error,
                                const QString& message) const;

    const zip_archive::Archive& archive_;
    QString archive_path_;
    SharedByteCount& read_;
    std::vector<char> buffer_;
};
