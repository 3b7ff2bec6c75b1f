#include "platform/base/win_path.h"

#include <algorithm>

namespace platform::base {

namespace {

bool ends_in_separator(const QString& text) {
    return !text.isEmpty() && is_separator(text.back());
}

qsizetype last_separator(const QString& text) {
    return std::max(text.lastIndexOf(u'\\'), text.lastIndexOf(u'/'));
}

// Length of a "\\server\share" prefix, or 0 when the path does not start with
// a complete one (both names present).
qsizetype share_prefix_length(const QString& path) {
    if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1]))
        return 0;
    qsizetype end_of_server = 2;
    while (end_of_server < path.size() && !is_separator(path[end_of_server]))
        ++end_of_server;
    if (end_of_server == 2 || end_of_server == path.size())
        return 0;
    qsizetype end_of_share = end_of_server + 1;
    while (end_of_share < path.size() && !is_separator(path[end_of_share]))
        ++end_of_share;
    if (end_of_share == end_of_server + 1)
        return 0;
    return end_of_share;
}

qsizetype drive_prefix_length(const QString& path) {
    return path.size() >= 2 && path[1] == u':' ? 2 : 0;
}

// Names Windows reads as devices whatever their case and extension: opening
// "con.txt" or "LPT1.jar" would reach a device, not a file.
bool is_device_name(QStringView component) {
    static const QStringList devices{
        QStringLiteral("CON"),       QStringLiteral("PRN"),       QStringLiteral("AUX"),
        QStringLiteral("NUL"),       QStringLiteral("CONIN$"),    QStringLiteral("CONOUT$"),
        QStringLiteral("COM1"),      QStringLiteral("COM2"),      QStringLiteral("COM3"),
        QStringLiteral("COM4"),      QStringLiteral("COM5"),      QStringLiteral("COM6"),
        QStringLiteral("COM7"),      QStringLiteral("COM8"),      QStringLiteral("COM9"),
        QStringLiteral("COM\u00B9"), QStringLiteral("COM\u00B2"), QStringLiteral("COM\u00B3"),
        QStringLiteral("LPT1"),      QStringLiteral("LPT2"),      QStringLiteral("LPT3"),
        QStringLiteral("LPT4"),      QStringLiteral("LPT5"),      QStringLiteral("LPT6"),
        QStringLiteral("LPT7"),      QStringLiteral("LPT8"),      QStringLiteral("LPT9"),
        QStringLiteral("LPT\u00B9"), QStringLiteral("LPT\u00B2"), QStringLiteral("LPT\u00B3")};
    // Windows also ignores blanks between the device name and the extension.
    QStringView base = component.left(component.indexOf(u'.'));
    while (!base.isEmpty() && base.back() == u' ')
        base.chop(1);
    return devices.contains(base, Qt::CaseInsensitive);
}

} // namespace

bool is_separator(QChar c) {
    return c == u'\\' || c == u'/';
}

qsizetype root_prefix_length(const QString& path) {
    const qsizetype share = share_prefix_length(path);
    return share > 0 ? share : drive_prefix_length(path);
}

QStringList split_components(const QString& path) {
    QStringList components;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i == path.size() || is_separator(path[i])) {
            components.append(path.mid(start, i - start));
            start = i + 1;
        }
    }
    return components;
}

// Empty components add nothing wherever they stand, so joining with an empty
// Start Menu subfolder or an empty trailing part never leaves a doubled or
// dangling separator.
QString join(const QStringList& components) {
    QString joined;
    for (const QString& component : components) {
        if (component.isEmpty())
            continue;
        if (!joined.isEmpty() && !ends_in_separator(joined))
            joined += u'\\';
        joined += component;
    }
    return joined;
}

QString base_name(const QString& path) {
    const QString rest = path.mid(root_prefix_length(path));
    return rest.mid(last_separator(rest) + 1);
}

QString stem(const QString& base) {
    const qsizetype last_dot = base.lastIndexOf(u'.');
    if (last_dot < 0)
        return base;
    const QString before_dot = base.left(last_dot);
    const bool only_dots_before =
        std::all_of(before_dot.cbegin(), before_dot.cend(), [](QChar c) { return c == u'.'; });
    return only_dots_before ? base : before_dot;
}

// Windows drops trailing dots and blanks from a name, so a name made only of
// them would end up naming the parent folder itself; any white space counts as
// a blank here, which only refuses more.
bool is_plain_folder_name(const QString& name) {
    return std::any_of(name.cbegin(), name.cend(),
                       [](QChar c) { return c != u'.' && !c.isSpace(); });
}

// Windows refuses these characters (and control characters) in names and
// silently drops trailing dots and blanks, which would make "x." and "x" the
// same file, or ". ." the parent. A device name gets a '_' in front.
QString windows_file_name(QString name) {
    for (QChar& c : name)
        if (c.unicode() < 0x20 || QStringView(u":<>|\"?*\\/").contains(c))
            c = u'_';
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' '))
        name.chop(1);
    if (is_device_name(name))
        name.prepend(u'_');
    return name;
}

std::filesystem::path to_filesystem_path(const QString& path) {
    return native_filesystem_path(to_native(path));
}

std::filesystem::path native_filesystem_path(const QString& native_path) {
    return std::filesystem::path(native_path.toStdU16String());
}

} // namespace platform::base
