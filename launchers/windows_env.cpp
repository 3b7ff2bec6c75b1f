#include "launchers/windows_env.h"

#include "platform/base/win_path.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#ifdef Q_OS_WIN
#include <QDir>

#include <objbase.h>
#include <qt_windows.h>
#include <shellapi.h>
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

bool open_shortcut(const QString& path) {
    const QString native_path = base::to_native(path);
#ifdef Q_OS_WIN
    // The shell may hand a shortcut to COM-based extensions, so the calling
    // thread needs COM set up first (on the interface thread, Qt has done it
    // already and this only adds a reference).
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring wide_path = QDir::toNativeSeparators(native_path).toStdWString();
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof(request);
    // No dialog of the shell's own: a shortcut whose target is gone would
    // otherwise raise its modal "problem with shortcut" box on this thread.
    // And the call returns only once the shell is done with the request, as
    // COM is released right after.
    request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    request.lpVerb = L"open";
    request.lpFile = wide_path.c_str();
    request.nShow = SW_SHOWNORMAL;
    const bool opened = ShellExecuteExW(&request);
    if (SUCCEEDED(com))
        CoUninitialize();
    return opened;
#else
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    return QProcess::startDetached(opener, {native_path});
#endif
}

} // namespace windows_env
