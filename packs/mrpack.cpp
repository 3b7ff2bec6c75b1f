/*
 * Builds a .mrpack from a pack's folder or archive. The runtime is checked before the source is
 * opened, then the game roots are flattened into one list of overrides, each pairing a name in the
 * new file with its source file. That list serves twice, first to add up the bytes for progress
 * and then to write the entries after the index, so both cover the same files. Each step that can
 * fail returns its error at once, and the writer is finished only when all have succeeded.
 */
#include "packs/mrpack.h"

#include "packs/detail/pack_source.h"
#include "platform/base/operation_error.h"
#include "platform/zip/entry_name.h"
#include "platform/zip/zip_writer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <vector>

using namespace platform;

namespace packs {

namespace {

// The index's names for the loaders.
QString dependency_name(Loader loader) {
    switch (loader) {
    case Loader::forge:
        return QStringLiteral("forge");
    case Loader::neoforge:
        return QStringLiteral("neoforge");
    case Loader::fabric:
        return QStringLiteral("fabric-loader");
    case Loader::quilt:
        return QStringLiteral("quilt-loader");
    case Loader::none:
        break;
    }
    return {};
}

// A pack without a loader passes with just its Minecraft version; one that names a loader needs
// that loader's version too.
base::Result<void> require_runtime(const QString& source_path, const PackInfo& info) {
    if (!info.minecraft_version.isEmpty() &&
        (info.loader == Loader::none || !info.loader_version.isEmpty()))
        return {};
    return base::Failure{
        .kind = base::FailureKind::source_unreadable,
        .path = source_path,
        .detail = QStringLiteral("Cannot make a Modrinth pack of %1: its Minecraft version or its "
                                 "loader's version is unknown.")
                      .arg(source_path)};
}

// Compressing these again gains nothing and costs the most time.
zip::Compression compression_for(const QString& name) {
    static const QSet<QString> compressed{
        QStringLiteral("jar"),     QStringLiteral("zip"), QStringLiteral("mrpack"),
        QStringLiteral("png"),     QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("webp"),    QStringLiteral("ogg"), QStringLiteral("mp3"),
        QStringLiteral("gz"),      QStringLiteral("tgz"), QStringLiteral("xz"),
        QStringLiteral("bz2"),     QStringLiteral("zst"), QStringLiteral("7z"),
        QStringLiteral("litemod"),
    };
    // The dot must come after the last slash to start an extension: "a/B.PNG" gives "png" and is
    // stored, while "v1.zip/readme" has its dot in a folder name and is deflated. A name with no
    // dot is deflated as well.
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool stored =
        dot > name.lastIndexOf(u'/') && compressed.contains(name.mid(dot + 1).toLower());
    return stored ? zip::Compression::store : zip::Compression::deflate;
}

struct Override {
    QString name; // in the .mrpack
    SourceFile file;
};

// The Modrinth App refuses the whole pack over one name Windows cannot
// hold, so names follow Windows' rules on every system.
QString override_name(const QString& path_below_root) {
    // An empty result means the name cannot be used, and the caller drops that file. Backslashes
    // in the cleaned name become '/', the separator zip entries use.
    const QString cleaned = zip::clean_entry_name(path_below_root, true);
    return cleaned.isEmpty() ? QString()
                             : QStringLiteral("overrides/") + QString(cleaned).replace(u'\\', u'/');
}

std::vector<Override> overrides_of(const PackSource& source, const PackInfo& info) {
    std::vector<Override> overrides;
    // Maps each name in the .mrpack to its position in overrides, so that a name is never listed
    // twice.
    QHash<QString, std::size_t> placed;
    for (const QString& root : info.game_roots) {
        // The extra 1 is the slash after the root: for "overrides", 10 characters are skipped and
        // "overrides/config/a.txt" becomes "config/a.txt". The root "" has no slash to skip.
        const qsizetype skipped = root.isEmpty() ? 0 : root.size() + 1;
        for (SourceFile& file : source.files_under(root)) {
            const QString below = file.path.mid(skipped);
            const QString name = override_name(below);
            // Only the first component is compared, so a left-out name that is a folder takes
            // everything below it along, while the same name deeper down is kept.
            if (name.isEmpty() || info.left_out.contains(below.section(u'/', 0, 0)))
                continue;
            // The later root's file takes over the earlier one's place in the list. Names are
            // compared after cleaning, so two paths that clean to the same name also meet here.
            if (const auto earlier = placed.constFind(name); earlier != placed.cend()) {
                overrides[*earlier].file = std::move(file);
                continue;
            }
            placed.insert(name, overrides.size());
            overrides.push_back({name, std::move(file)});
        }
    }
    return overrides;
}

// Must choose between archive and folder as add_override does, or the total would not match what
// is read.
qint64 bytes_to_read(const PackSource& source, const std::vector<Override>& overrides) {
    qint64 total = 0;
    for (const Override& override : overrides)
        total += source.archive()
                     ? zip::ZipWriter::bytes_read_for(*source.archive(), override.file.item)
                     : override.file.size;
    return total;
}

base::Result<void> add_override(zip::ZipWriter& writer, const PackSource& source,
                                const Override& override) {
    if (source.archive())
        return writer.add_item(override.name, *source.archive(), override.file.item);
    return writer.add_file(override.name, source.file_path(override.file),
                           compression_for(override.name));
}

QByteArray mrpack_index(const PackInfo& info, const QString& pack_name) {
    QJsonObject dependencies{{QStringLiteral("minecraft"), info.minecraft_version}};
    // Loader::none has no name in the index; without this check an empty key would be written.
    if (info.loader != Loader::none)
        dependencies.insert(dependency_name(info.loader), info.loader_version);
    const QJsonObject index{{QStringLiteral("formatVersion"), 1},
                            {QStringLiteral("game"), QStringLiteral("minecraft")},
                            {QStringLiteral("versionId"), QStringLiteral("1.0.0")},
                            {QStringLiteral("name"), pack_name},
                            {QStringLiteral("files"), QJsonArray()},
                            {QStringLiteral("dependencies"), dependencies}};
    return QJsonDocument(index).toJson(QJsonDocument::Indented);
}

} // namespace

base::Result<void> write_mrpack(const QString& source_path, const PackInfo& info,
                                const QString& pack_name, const QString& target_path,
                                const base::ByteProgress& progress) {
    if (auto known = require_runtime(source_path, info); !known)
        return known;
    base::Result<PackSource> source = PackSource::open(source_path);
    if (!source)
        return std::move(source).error();
    // The overrides refer to items of the source's archive, so source has to stay open until the
    // last one is added.
    const std::vector<Override> overrides = overrides_of(*source, info);
    zip::ZipWriter writer(target_path, progress, bytes_to_read(*source, overrides));
    if (auto created = writer.create(); !created)
        return created;
    if (auto indexed = writer.add_bytes(QStringLiteral("modrinth.index.json"),
                                        mrpack_index(info, pack_name), zip::Compression::deflate);
        !indexed)
        return indexed;
    for (const Override& override : overrides)
        if (auto added = add_override(writer, *source, override); !added)
            return added;
    // Reached only once the index and every override are in; the returns above leave the pack
    // unfinished.
    return writer.finish();
}

} // namespace packs
