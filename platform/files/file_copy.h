#pragma once

#include "platform/base/result.h"

#include <QString>
#include <QtGlobal>

#include <functional>

// Copying one regular file: for the recursive copy, and for any file copied
// whole.
namespace platform::files {

// Whether a file may already stand at the target and be kept when it holds
// the same bytes: a folder the copy has just made is known to be empty, which
// spares looking. A new one is written whatever stands there.
enum class Target { may_exist, is_new };

// Whether the copy takes the access and modification times and permission
// bits of its source, or is a file of now, as any new file.
enum class Times { of_source, of_now };

// Told of the bytes of a copy as they are written, on the copying thread; a
// copy that starts over takes back what it had told as a negative count.
using CopiedBytes = std::function<void(qint64 bytes)>;

struct CopyOptions {
    Target target = Target::may_exist;
    Times times = Times::of_source;
    CopiedBytes copied = {};
};

// Gives `to` the contents of `from` (native paths; a link at `from` is
// followed), and its times and bits as asked. The new contents are written
// beside `to` and renamed over it, so `to` is never seen half-written and a
// link standing there is replaced, not written through. When `to` may exist
// and already holds the very same bytes and times, it is kept and only its
// times and bits are set: copying a tree again over its copy then writes
// nothing. Stops
// between two pieces once a stop is requested. Safe to call from several
// threads at once.
base::Result<void> copy_file(const QString& from, const QString& to,
                             const CopyOptions& options = {});

} // namespace platform::files
