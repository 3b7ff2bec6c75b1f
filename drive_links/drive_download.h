#pragma once

#include "platform/base/byte_progress.h"
#include "platform/base/result.h"

#include <QString>

namespace drive_links {

// Downloads a shared Google Drive file to target_path, following the service's
// redirects and its virus-scan confirmation page. An HTML page is never saved
// as the file. A transfer that the network cuts short is taken up again where
// it stopped, straight from the file's own address, as net::resume_policy()
// allows (net::download_file does the transfer); the target is put in place only once complete.
// Prints nothing. Its failure names the link and the target; its kind tells the refusals of the
// service apart, and its detail keeps the service's own words.
// `progress` follows the file's bytes received, out of the length the server
// announced (unknown without one); a transfer that starts over starts from 0.
[[nodiscard]] platform::base::Result<void>
download_google_drive_file(const QString& direct_link, const QString& target_path,
                           const platform::base::ByteProgress& progress = {});

} // namespace drive_links
