#pragma once

#include <QString>

#include <optional>

// Where the launchers keep their instances on Windows, and how to start them.
class FolderFinder {
public:
    FolderFinder() = delete;

    // First existing candidate among the base folders joined with potential_dir.
    static std::optional<QString> find_folder(const QString& potential_dir);
    static std::optional<QString> find_curseforge();
    static std::optional<QString> find_modrinth();

    // Opens the all-users shortcut, else the current user's one.
    static void open_exe(const QString& folder, const QString& file);
    static void open_curseforge();
    static void open_modrinth();
};
