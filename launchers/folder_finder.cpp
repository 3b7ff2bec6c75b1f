#include "launchers/folder_finder.h"

#include "launchers/windows_env.h"
#include "platform/base/console.h"
#include "platform/base/win_path.h"

#include <QDir>

#include <array>
#include <functional>

using namespace platform;

namespace {

const std::array<QString, 5> base_folder_texts = {
    QStringLiteral("%USERPROFILE%"),       QStringLiteral("%AppData%"),
    QStringLiteral("%LocalAppData%"),      QStringLiteral("%ProgramFiles%"),
    QStringLiteral("%ProgramFiles(x86)%"),
};

const QStringList start_menu_programs = {QStringLiteral("Microsoft"), QStringLiteral("Windows"),
                                         QStringLiteral("Start Menu"), QStringLiteral("Programs")};

// A Start Menu root whose variable is unset, empty or not absolute would make
// the shortcut path relative to the current folder, where a stray file could
// be opened by mistake. Such a root is left out altogether: no path, so no
// "Checking path: " line and no test.
std::optional<QString> shortcut_path(const char* root_variable, const QString& folder,
                                     const QString& file) {
    const std::optional<QString> root = windows_env::lookup(QString::fromLatin1(root_variable));
    if (!root || !QDir::isAbsolutePath(base::to_native(*root)))
        return std::nullopt;
    return base::join(QStringList{*root} + start_menu_programs + QStringList{folder, file});
}

const QString modrinth_shortcut = QStringLiteral("Modrinth App.lnk");
const QString modrinth_start_menu_folder = QStringLiteral("Modrinth App");

// Candidates are printed before they are tested, and the search stops at the
// first one present.
std::optional<QString> find_candidate(const QString& potential_dir,
                                      const std::function<bool(const QString&)>& present) {
    for (const QString& base : FolderFinder::base_folders()) {
        const QString candidate = base::join(base, potential_dir);
        base::write_console_line(candidate);
        if (present(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Hands the shortcut to the shell when it exists; true when the search is over.
bool open_if_present(const QString& path) {
    base::write_console_line(QStringLiteral("Checking path: ") + path);
    if (!windows_env::exists(path))
        return false;
    if (windows_env::open_shortcut(path))
        base::write_console_line(QStringLiteral("Opened ") + path);
    else
        base::write_console_line(QStringLiteral("Could not open ") + path);
    return true;
}

} // namespace

// An unset variable leaves its %NAME% text in the base, so that candidate is a
// relative path tested against the current folder; it can only match a folder
// literally named after the reference, which no installation creates.
QStringList FolderFinder::base_folders() {
    QStringList bases;
    for (const QString& text : base_folder_texts)
        bases << windows_env::expand(text);
    return bases;
}

std::optional<QString> FolderFinder::find_folder(const QString& potential_dir) {
    return find_candidate(potential_dir, windows_env::exists);
}

std::optional<QString> FolderFinder::find_curseforge() {
    return find_folder(QStringLiteral("curseforge\\minecraft\\Instances"));
}

std::optional<QString> FolderFinder::find_modrinth() {
    return find_folder(QStringLiteral("com.modrinth.theseus\\profiles"));
}

// The folder alone may be what an uninstall left behind; the database is
// what the app reads its instances from.
std::optional<QString> FolderFinder::find_modrinth_app() {
    return find_candidate(QStringLiteral("ModrinthApp"), [](const QString& candidate) {
        return windows_env::exists(base::join(candidate, QStringLiteral("app.db")));
    });
}

void FolderFinder::open_exe(const QString& folder, const QString& file) {
    const std::array<std::optional<QString>, 2> shortcut_paths = {
        shortcut_path("PROGRAMDATA", folder, file),
        shortcut_path("APPDATA", folder, file),
    };
    for (const std::optional<QString>& path : shortcut_paths) {
        if (path && open_if_present(*path))
            return;
    }
    base::write_console_line(QStringLiteral("File ") + file +
                             QStringLiteral(" not found in specified paths."));
}

void FolderFinder::open_curseforge() {
    open_exe(QString(), QStringLiteral("CurseForge.lnk"));
}

void FolderFinder::open_modrinth() {
    open_exe(modrinth_start_menu_folder, modrinth_shortcut);
}

// Today's per-user installer puts the shortcut straight into Programs; older
// ones made a folder for it. The all-users shortcut still comes first.
bool FolderFinder::open_modrinth_pack(const QString& pack_path) {
    if (windows_env::has_registered_program(pack_path)) {
        if (!windows_env::open_document(pack_path)) {
            base::write_console_line(QStringLiteral("Could not open ") + pack_path);
            return false;
        }
        base::write_console_line(QStringLiteral("Opened ") + pack_path);
        return true;
    }
    for (const char* root : {"PROGRAMDATA", "APPDATA"}) {
        for (const QString& folder : {QString(), modrinth_start_menu_folder}) {
            const std::optional<QString> path = shortcut_path(root, folder, modrinth_shortcut);
            if (!path)
                continue;
            base::write_console_line(QStringLiteral("Checking path: ") + *path);
            if (!windows_env::exists(*path))
                continue;
            const bool opened = windows_env::open_shortcut(*path, {pack_path});
            base::write_console_line(
                (opened ? QStringLiteral("Opened ") : QStringLiteral("Could not open ")) + *path);
            return opened;
        }
    }
    base::write_console_line(QStringLiteral("File ") + modrinth_shortcut +
                             QStringLiteral(" not found in specified paths."));
    return false;
}
