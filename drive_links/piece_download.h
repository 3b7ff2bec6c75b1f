#pragma once

#include "drive_links/download_target_file.h"
#include "platform/base/byte_progress.h"
#include "platform/base/result.h"
#include "platform/net/piece_fetch.h"

#include <QString>

// Below this length one connection is as fast: the requests of the other
// connections would cost more than they save.
bool is_worth_pieces(qint64 length);

// Fetches the file at `url`, `total` bytes long, over several connections
// into `file`, reporting the bytes received so far. On ranges_refused the
// file holds an unknown part of the bytes and must start again.
platform::base::Result<platform::net::PieceFetchOutcome>
download_in_pieces(const QString& url, qint64 total, bool ranges_announced,
                   DownloadTargetFile& file, platform::base::ThrottledProgress& progress);
