#include "platform/zip/entry_name.h"

#include "platform/base/win_path.h"

#include <QStringList>

namespace platform::zip {

namespace {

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

// Windows refuses these characters (and control characters) in names and
// silently drops trailing dots and blanks, which would make "x." and "x" the
// same file, or ". ." the parent. A device name gets a '_' in front.
QString apply_windows_rules(QString component) {
    for (QChar& c : component)
        if (c.unicode() < 0x20 || QStringView(u":<>|\"?*").contains(c))
            c = u'_';
    while (!component.isEmpty() && (component.back() == u'.' || component.back() == u' '))
        component.chop(1);
    if (is_device_name(component))
        component.prepend(u'_');
    return component;
}

bool is_kept_component(const QString& component) {
    return !component.isEmpty() && component != u"." && component != u"..";
}

} // namespace

QString clean_entry_name(const QString& entry_name, bool windows_rules) {
    QStringList kept;
    const QString relative = entry_name.mid(base::root_prefix_length(entry_name));
    for (QString component : base::split_components(relative)) {
        if (windows_rules)
            component = apply_windows_rules(component);
        if (is_kept_component(component))
            kept.append(component);
    }
    return kept.join(u'\\');
}

} // namespace platform::zip
