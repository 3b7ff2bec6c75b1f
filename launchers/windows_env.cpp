#include "launchers/windows_env.h"

#include "platform/base/win_path.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#ifdef Q_OS_WIN
#include <QDir>

#include <objbase.h>
#include <qt_windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <QDir>
#include <array>
#include <string>
#else
#include <QProcess>
#include <QStandardPaths>
#endif

using namespace platform;

namespace windows_env {
namespace {

// Windows matches variable names without regard to case; a Linux environment
// may hold names that differ only in case. The exact spelling wins; otherwise
// the name that sorts first (byte order, so "APPDATA" before "AppData") does,
// which keeps the choice stable whatever order the environment lists them in.
std::optional<QString> lookup_any_case(const QString& name) {
    if (name.isEmpty())
        return std::nullopt;
    if (std::optional<QString> exact = lookup(name))
        return exact;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::optional<QString> chosen_name;
    for (const QString& key : environment.keys()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0 && (!chosen_name || key < *chosen_name))
            chosen_name = key;
    }
    if (!chosen_name)
        return std::nullopt;
    return environment.value(*chosen_name);
}

} // namespace

std::optional<QString> lookup(const QString& name) {
    const QByteArray encoded_name = name.toLocal8Bit();
    if (!qEnvironmentVariableIsSet(encoded_name.constData()))
        return std::nullopt;
    return qEnvironmentVariable(encoded_name.constData());
}

// A reference runs from one '%' to the next. One that cannot be resolved (an
// unset variable, or the empty name of "%%") is kept as written and the scan
// goes on after its closing '%'; a '%' with no partner is plain text.
QString expand(const QString& text) {
    QString expanded;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype opening = text.indexOf(u'%', position);
        const qsizetype closing = opening < 0 ? -1 : text.indexOf(u'%', opening + 1);
        if (closing < 0) {
            expanded += text.mid(position);
            break;
        }
        expanded += text.mid(position, opening - position);
        const QString name = text.mid(opening + 1, closing - opening - 1);
        if (const std::optional<QString> value = lookup_any_case(name))
            expanded += *value;
        else
            expanded += text.mid(opening, closing - opening + 1);
        position = closing + 1;
    }
    return expanded;
}

bool exists(const QString& path) {
    const QString native_path = base::to_native(path);
#ifdef Q_OS_WIN
    // Qt takes a shortcut for a link and tells whether its target exists, so a
    // damaged or stale shortcut would pass for missing; the shell is handed the
    // shortcut itself and says when it cannot open it.
    if (QFileInfo(native_path).isShortcut())
        return GetFileAttributesW(base::to_win32(native_path).c_str()) != INVALID_FILE_ATTRIBUTES;
#endif
    return QFileInfo::exists(native_path);
}

#ifdef Q_OS_WIN
namespace {

// A path never holds a double quote on Windows, so quoting is enough.
std::wstring command_line(const QStringList& arguments) {
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted << u'"' + QDir::toNativeSeparators(argument) + u'"';
    return quoted.join(u' ').toStdWString();
}

// The shell may hand a file to COM-based extensions, so the calling thread
// needs COM set up first (on the interface thread, Qt has done it already and
// this only adds a reference).
bool shell_open(const QString& native_path, const QStringList& arguments) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring wide_path = QDir::toNativeSeparators(native_path).toStdWString();
    const std::wstring parameters = command_line(arguments);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof(request);
    // No dialog of the shell's own: a shortcut whose target is gone would
    // otherwise raise its modal "problem with shortcut" box on this thread.
    // And the call returns only once the shell is done with the request, as
    // COM is released right after.
    request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    request.lpVerb = L"open";
    request.lpFile = wide_path.c_str();
    request.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    request.nShow = SW_SHOWNORMAL;
    const bool opened = ShellExecuteExW(&request);
    if (SUCCEEDED(com))
        CoUninitialize();
    return opened;
}

} // namespace

bool open_shortcut(const QString& path, const QStringList& arguments) {
    return shell_open(base::to_native(path), arguments);
}

bool open_document(const QString& path) {
    return shell_open(base::to_native(path), {});
}

bool has_registered_program(const QString& path) {
    const std::wstring extension = (u'.' + QFileInfo(path).suffix()).toStdWString();
    // The command is what the shell would run; a longer one than the buffer
    // is there all the same.
    std::array<wchar_t, MAX_PATH> command{};
    auto length = static_cast<DWORD>(command.size());
    const HRESULT found = AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_COMMAND, extension.c_str(),
                                            L"open", command.data(), &length);
    return SUCCEEDED(found) || found == E_POINTER ||
           found == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
}
#else
namespace {

bool start_opener(const QStringList& arguments) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    return QProcess::startDetached(opener, arguments);
}

// The first line xdg-mime prints, or "" when it is missing or fails.
QString ask_xdg_mime(const QStringList& arguments) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty())
        return {};
    QProcess query;
    query.start(program, arguments);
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
    return !type.isEmpty() &&
           !ask_xdg_mime({QStringLiteral("query"), QStringLiteral("default"), type}).isEmpty();
}
#endif

} // namespace windows_env
