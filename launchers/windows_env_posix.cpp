/*
 * Answers the lookup's questions on Linux through the desktop's xdg tools, with each path turned
 * into its native form first. The tools are searched for on PATH at every call, so a missing one
 * gives false or an empty answer.
 */
#include "launchers/windows_env.h"

#include "platform/base/win_path.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

using namespace platform;

namespace windows_env {

bool exists(const QString& path) {
    return QFileInfo::exists(base::to_native(path));
}

namespace {

bool start_opener(const QStringList& arguments) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    // True says only that the opener itself started; whether it then opens the path is not known
    // here.
    return QProcess::startDetached(opener, arguments);
}

// The first line xdg-mime prints, or "" when it is missing or fails.
QString ask_xdg_mime(const QStringList& arguments) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty())
        return {};
    QProcess query;
    query.start(program, arguments);
    // The wait blocks the caller for up to five seconds; a program that never started fails here
    // too.
    if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit ||
        query.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(query.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

} // namespace

bool open_shortcut(const QString& path, const QStringList& arguments) {
    QStringList native_arguments{base::to_native(path)};
    for (const QString& argument : arguments)
        native_arguments << base::to_native(argument);
    return start_opener(native_arguments);
}

bool open_document(const QString& path) {
    return start_opener({base::to_native(path)});
}

bool has_registered_program(const QString& path) {
    const QString type =
        ask_xdg_mime({QStringLiteral("query"), QStringLiteral("filetype"), base::to_native(path)});
    // The second query needs the first one's answer, so a file of unknown type is settled without
    // it.
    return !type.isEmpty() &&
           !ask_xdg_mime({QStringLiteral("query"), QStringLiteral("default"), type}).isEmpty();
}

} // namespace windows_env
