#pragma once

#include "zip_archive.h"
#include "zip_plan.h"

#include <QString>

#include <optional>
#include <vector>

namespace zip_parallel_writes {

// Writes the planned files on as many threads as there are cores (a few at
// most), each reading through its own handle on the archive; the calling
// thread works with archive. Returns the failure that a pass in archive order
// would have met first, if any: after a failure, later entries are no longer
// begun, earlier ones still are.
std::optional<zip_plan::EntryFailure> write_files(const zip_archive::Archive& archive,
                                                  const QString& archive_path,
                                                  const std::vector<zip_plan::FileTask>& files);

} // namespace zip_parallel_writes
