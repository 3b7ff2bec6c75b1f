#include "platform/base/win_path.h"

#include <QDir>
#include <QFileInfo>

namespace platform::base {

QString to_native(const QString& path) {
    return path;
}

std::wstring to_win32(const QString& path) {
    QString absolute =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (absolute.startsWith(QLatin1String("\\\\?\\")) ||
        absolute.startsWith(QLatin1String("\\\\.\\")))
        return absolute.toStdWString();
    if (absolute.startsWith(QLatin1String("\\\\")))
        absolute = QStringLiteral("\\\\?\\UNC\\") + absolute.mid(2);
    else
        absolute.prepend(QLatin1String("\\\\?\\"));
    return absolute.toStdWString();
}

} // namespace platform::base
