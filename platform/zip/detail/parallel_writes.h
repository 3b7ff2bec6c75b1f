#pragma once

#include "platform/base/byte_progress.h"
#include "platform/base/result.h"
#include "platform/zip/detail/archive.h"
#include "platform/zip/detail/plan.h"

namespace platform::zip {

// How many files write_files may have under way at once: one per thread.
int writing_threads();

// Writes planned files on as many threads as there are cores (a few at most),
// the calling thread among them, all reading the one archive. Fails with the
// failure that a pass in archive order would have met first: after a
// failure, later entries are no longer begun, earlier ones still are. Every
// byte read is added to `written`.
base::Result<void> write_files(const zip::Archive& archive, const zip::Plan& plan,
                               base::SharedByteCount& written);

} // namespace platform::zip
