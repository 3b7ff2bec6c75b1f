#pragma once

#include <QString>

// Downloads a shared Google Drive file to target_path, following the service's
// redirects and its virus-scan confirmation page. An HTML page is never saved
// as the file. Prints nothing. Throws OperationError with the service's own
// reason when it gives one.
void download_google_drive_file(const QString& direct_link, const QString& target_path);
