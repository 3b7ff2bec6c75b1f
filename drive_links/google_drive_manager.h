#pragma once

#include <QString>

#include <optional>

namespace drive_links {

// Stateless operations on a text typed as a Google Drive link.
class GoogleDriveManager {
public:
    GoogleDriveManager() = delete;

    static inline const QString invalid_url = QStringLiteral("Erreur : URL invalide");
    static inline const QString name_without_link = QStringLiteral("Instance de Google Drive.zip");

    // The service's web host: "drive.google.com" unless MODPACK_INSTALLER_DRIVE_HOST is set.
    [[nodiscard]] static QString host();

    // "share", "direct" or "other".
    [[nodiscard]] static QString classify_google_drive_link(const QString& text);

    // The direct-download link, or invalid_url when the text holds no identifier.
    [[nodiscard]] static QString convert_to_direct_download_link(const QString& share_link);

    // The file name found for the link; "" when the service answered without a
    // usable file, no value after an error. Writes its console lines.
    [[nodiscard]] static std::optional<QString> check_google_drive_link(const QString& url);
};

} // namespace drive_links
