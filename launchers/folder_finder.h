#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where the launchers keep their instances on Windows, and how to start them.
class FolderFinder {
public:
    FolderFinder() = delete;

    // The base folders, expanded, in the order they are tried.
    static QStringList base_folders();

    // First existing candidate among the base folders joined with potential_dir.
    [[nodiscard]] static std::optional<QString> find_folder(const QString& potential_dir);
    [[nodiscard]] static std::optional<QString> find_curseforge();
    [[nodiscard]] static std::optional<QString> find_modrinth();
    // The data folder of today's Modrinth App, which keeps its instances in
    // its own database rather than in folders.
    [[nodiscard]] static std::optional<QString> find_modrinth_app();

    // Opens the all-users shortcut, else the current user's one.
    static void open_exe(const QString& folder, const QString& file);
    static void open_curseforge();
    static void open_modrinth();
    // Hands a Modrinth pack to today's app, which installs it: through the
    // program the file type is registered to, else through the app's
    // shortcut with the pack as its argument. False when neither is there.
    [[nodiscard]] static bool open_modrinth_pack(const QString& pack_path);
};
