/*
 * Builds the French text shown for a selected pack from what was read out of it, with no state
 * kept between calls. The first line joins the game and loader words to the mod count and size; a
 * second line is added only when there is a remark to make.
 */
#include "app/pack_line.h"

#include "app/progress_text.h"

#include <QStringList>

namespace pack_line {
namespace {

const QString separator = QStringLiteral(" · ");

QString loader_name(packs::Loader loader) {
    switch (loader) {
    case packs::Loader::forge:
        return QStringLiteral("Forge");
    case packs::Loader::neoforge:
        return QStringLiteral("NeoForge");
    case packs::Loader::fabric:
        return QStringLiteral("Fabric");
    case packs::Loader::quilt:
        return QStringLiteral("Quilt");
    case packs::Loader::none:
        break;
    }
    // An empty name makes game() leave out the loader and its version together.
    return {};
}

QString game(const packs::PackInfo& pack) {
    QStringList words{QStringLiteral("Modpack")};
    if (const QString loader = loader_name(pack.loader); !loader.isEmpty())
        words << loader << pack.loader_version;
    if (pack.minecraft_version.isEmpty())
        words << QStringLiteral("(version de Minecraft non indiquée)");
    else
        words << QStringLiteral("pour Minecraft") << pack.minecraft_version;
    // A loader with no known version leaves an empty word, which would show as a double space:
    // Fabric without one gives "Modpack Fabric pour Minecraft 1.20.1".
    words.removeAll(QString());
    return words.join(u' ');
}

QString contents(const packs::PackInfo& pack) {
    QStringList parts;
    // A count of zero adds nothing, so a pack of 1572864 bytes without mods reads just "1,5 Mo".
    if (pack.mod_count == 1)
        parts << QStringLiteral("1 mod");
    else if (pack.mod_count > 1)
        parts << QStringLiteral("%1 mods").arg(pack.mod_count);
    parts << progress_text::amount(static_cast<double>(pack.size));
    return parts.join(separator);
}

// What the player should know before choosing, if anything.
QString note(const packs::PackInfo& pack) {
    // The first case that matches is the only one shown, so the order of these tests is their
    // priority: a CurseForge export gets this remark even if it also lacks the instance file.
    if (pack.shape == packs::PackShape::curseforge_export)
        return QStringLiteral(
            "Export CurseForge\u00A0: il s'importe dans l'application CurseForge, "
            "pas ici.");
    if (pack.mrpack_has_remote_files)
        return QStringLiteral("Ses mods se téléchargent depuis Modrinth\u00A0: seule l'application "
                              "Modrinth peut l'installer.");
    if (!pack.has_curseforge_instance_file)
        return QStringLiteral("CurseForge ne liste que les instances qui contiennent "
                              "minecraftinstance.json, et ce modpack n'en a pas.");
    return {};
}

} // namespace

QString describe(const packs::PackInfo& pack) {
    QString line = game(pack) + separator + contents(pack);
    if (const QString remark = note(pack); !remark.isEmpty())
        line += u'\n' + remark;
    return line;
}

} // namespace pack_line
