#include "launchers/windows_env.h"

#include "platform/base/win_path.h"

#include <QDir>
#include <QFileInfo>

#include <objbase.h>
#include <qt_windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <array>
#include <string>

using namespace platform;

namespace windows_env {

// Qt takes a shortcut for a link and tells whether its target exists, so a
// damaged or stale shortcut would pass for missing; the shell is handed the
// shortcut itself and says when it cannot open it.
bool exists(const QString& path) {
    const QString native_path = base::to_native(path);
    if (QFileInfo(native_path).isShortcut())
        return GetFileAttributesW(base::to_win32(native_path).c_str()) != INVALID_FILE_ATTRIBUTES;
    return QFileInfo::exists(native_path);
}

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
} // namespace windows_env
