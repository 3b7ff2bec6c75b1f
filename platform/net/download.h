#pragma once

#include "platform/base/byte_progress.h"
#include "platform/base/result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform::net {

// An answer that is not the file: an error status, or a web page.
struct WebPage {
    long status = 0;
    QString url;     // after redirects
    QByteArray body; // its first net::default_body_cap bytes at most
    // It came when a transfer of the file was taken up again, not as the
    // first answer.
    bool instead_of_resume = false;
};

// Downloads the file behind `url` to target_path (a path text), written
// beside the target under a temporary name and renamed over it only once
// complete; nothing is left there on any other way out. The length the server
// announces is checked against the disk's room before the first byte is kept.
// A large file comes in ranges over several connections when the server
// serves them. A transfer that the network cuts short is taken up again where
// it stopped, straight from the address the file came from, as
// net::resume_policy() allows. A web page or an error status is never saved:
// it is given back instead, for the caller to read. `progress` follows the
// file's bytes received, out of the announced length (negative without one);
// a transfer that starts over starts from 0.
[[nodiscard]] base::Result<std::optional<WebPage>>
download_file(const QString& url, const QString& target_path,
              const base::ByteProgress& progress = {});

} // namespace platform::net
