#pragma once

#include "platform/base/result.h"

#include <QString>

// Copying one regular file for the recursive copy.
namespace platform::files {

// Whether a file may already stand at the target: a folder the copy has just
// made is known to be empty, which spares looking.
enum class Target { may_exist, is_new };

// Gives `to` the contents, access and modification times and permission bits
// of `from` (native paths; a link at `from` is followed). The new contents
// are written beside `to` and renamed over it, so `to` is never seen
// half-written and a link standing there is replaced, not written through.
// When `to` already holds the very same bytes, it is kept and only its times
// and bits are set: copying a tree again over its copy then writes nothing.
// Safe to call from several threads at once.
base::Result<void> copy_file(const QString& from, const QString& to, Target target);

} // namespace platform::files
