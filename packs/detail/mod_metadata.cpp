#include "packs/detail/mod_metadata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <vector>

namespace packs {

namespace {

// "1.20.1" or "=1.20.1", the loaders' way of naming one version; anything
// else ("~1.20.1", ">=1.20", "1.20.x", "*") is a range.
QString exact_version(const QString& requirement) {
    static const QRegularExpression exact(QStringLiteral(R"(^=?\s*(\d+\.\d+(?:\.\d+)?)$)"));
    const QRegularExpressionMatch match = exact.match(requirement.trimmed());
    return match.hasMatch() ? match.captured(1) : QString();
}

// A requirement may be one text or a list of them, any of which will do: a
// list names one version only when it holds one.
QString exact_version(const QJsonValue& requirement) {
    if (requirement.isString())
        return exact_version(requirement.toString());
    const QJsonArray list = requirement.toArray();
    return list.size() == 1 ? exact_version(list.first()) : QString();
}

std::optional<ModClaim> claim(const QString& version, Loader loader) {
    if (version.isEmpty())
        return std::nullopt;
    return ModClaim{version, loader};
}

std::optional<QJsonObject> json_object(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// `key = "value"` on a TOML line, quotes single or double, comment aside.
QString toml_value(const QString& line, QStringView key) {
    static const QRegularExpression assignment(
        QStringLiteral(R"(^\s*([A-Za-z_]+)\s*=\s*["']([^"']*)["'])"));
    const QRegularExpressionMatch match = assignment.match(line);
    return match.hasMatch() && match.capturedView(1) == key ? match.captured(2) : QString();
}

// "[1.20.1]", or "[1.20.1,1.20.1]": Maven's way of naming one version.
QString exact_range(const QString& range) {
    static const QRegularExpression exact(
        QStringLiteral(R"(^\[\s*(\d+\.\d+(?:\.\d+)?)\s*(?:,\s*(\d+\.\d+(?:\.\d+)?)\s*)?\]$)"));
    const QRegularExpressionMatch match = exact.match(range.trimmed());
    if (!match.hasMatch() || (match.hasCaptured(2) && match.captured(2) != match.captured(1)))
        return {};
    return match.captured(1);
}

struct Dependency {
    QString id;
    QString range;
};

// The tables [[dependencies.<mod>]] of a mods.toml, read line by line: the
// keys the loaders read, one to a line, are all that is needed.
std::vector<Dependency> dependencies_in(const QString& toml) {
    std::vector<Dependency> dependencies;
    bool in_dependency = false;
    for (const QString& line : toml.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            in_dependency = trimmed.startsWith(u"[[dependencies.");
            if (in_dependency)
                dependencies.emplace_back();
        } else if (in_dependency) {
            if (const QString id = toml_value(trimmed, u"modId"); !id.isEmpty())
                dependencies.back().id = id;
            if (const QString range = toml_value(trimmed, u"versionRange"); !range.isEmpty())
                dependencies.back().range = range;
        }
    }
    return dependencies;
}

} // namespace

std::optional<ModClaim> read_fabric_mod_json(const QByteArray& json) {
    const std::optional<QJsonObject> mod = json_object(json);
    if (!mod)
        return std::nullopt;
    return claim(exact_version((*mod)[u"depends"][u"minecraft"]), Loader::fabric);
}

std::optional<ModClaim> read_quilt_mod_json(const QByteArray& json) {
    const std::optional<QJsonObject> mod = json_object(json);
    if (!mod)
        return std::nullopt;
    for (const QJsonValue& dependency : (*mod)[u"quilt_loader"][u"depends"].toArray())
        if (dependency[u"id"].toString() == u"minecraft")
            return claim(exact_version(dependency[u"versions"]), Loader::quilt);
    return std::nullopt;
}

std::optional<ModClaim> read_mods_toml(const QByteArray& toml, Loader loader) {
    QString version;
    for (const Dependency& dependency : dependencies_in(QString::fromUtf8(toml))) {
        if (dependency.id == u"neoforge")
            loader = Loader::neoforge;
        if (dependency.id == u"minecraft")
            version = exact_range(dependency.range);
    }
    return claim(version, loader);
}

} // namespace packs
