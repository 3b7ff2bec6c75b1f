// Linked into every Windows test program with -Wl,--wrap for the Win32 file
// functions below (tests/CMakeLists.txt). Wine takes a plain path of any
// length, where Windows, unless the registry's LongPathsEnabled is set, fails
// one of 260 characters or more: here such a call fails as Windows would, and
// names itself on standard error, so that a path that misses the "\\?\" form
// shows under Wine too. Calls inside system DLLs are not seen.

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

bool beyond_plain_limit(const wchar_t* path) {
    return path != nullptr && std::wcslen(path) >= MAX_PATH &&
           std::wcsncmp(path, L"\\\\?\\", 4) != 0;
}

// True, having said so and set the error Windows gives, when the call must fail.
bool refused(const char* function, const wchar_t* path) {
    if (!beyond_plain_limit(path))
        return false;
    std::fprintf(stderr, "long path without the \\\\?\\ form given to %s: %ls\n", function, path);
    std::fflush(stderr);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return true;
}

} // namespace

// Each Win32 function is reached through its import pointer __imp_NAME;
// --wrap=__imp_NAME sends every caller to __wrap___imp_NAME, and
// __real___imp_NAME is the real pointer.
#define GUARD(result, name, failure, parameters, arguments, path)                                  \
    extern "C" decltype(&name) __real___imp_##name;                                                \
    namespace {                                                                                    \
    result WINAPI guarded_##name parameters {                                                      \
        if (refused(#name, path))                                                                  \
            return failure;                                                                        \
        return __real___imp_##name arguments;                                                      \
    }                                                                                              \
    }                                                                                              \
    extern "C" {                                                                                   \
    decltype(&name) __wrap___imp_##name = guarded_##name;                                          \
    }

GUARD(HANDLE, CreateFileW, INVALID_HANDLE_VALUE,
      (LPCWSTR file, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
       DWORD flags, HANDLE model),
      (file, access, share, security, disposition, flags, model), file)
GUARD(BOOL, CreateDirectoryW, FALSE, (LPCWSTR folder, LPSECURITY_ATTRIBUTES security),
      (folder, security), folder)
GUARD(BOOL, RemoveDirectoryW, FALSE, (LPCWSTR folder), (folder), folder)
GUARD(BOOL, DeleteFileW, FALSE, (LPCWSTR file), (file), file)
GUARD(DWORD, GetFileAttributesW, INVALID_FILE_ATTRIBUTES, (LPCWSTR file), (file), file)
GUARD(BOOL, GetFileAttributesExW, FALSE,
      (LPCWSTR file, GET_FILEEX_INFO_LEVELS level, LPVOID information), (file, level, information),
      file)
GUARD(BOOL, SetFileAttributesW, FALSE, (LPCWSTR file, DWORD attributes), (file, attributes), file)
GUARD(HANDLE, FindFirstFileExW, INVALID_HANDLE_VALUE,
      (LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
       LPVOID filter, DWORD flags),
      (pattern, level, data, search, filter, flags), pattern)
GUARD(BOOL, GetDiskFreeSpaceExW, FALSE,
      (LPCWSTR folder, PULARGE_INTEGER available, PULARGE_INTEGER total, PULARGE_INTEGER free),
      (folder, available, total, free), folder)
extern "C" decltype(&MoveFileExW) __real___imp_MoveFileExW;
namespace {
BOOL WINAPI guarded_MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (refused("MoveFileExW", from) || refused("MoveFileExW", to))
        return FALSE;
    return __real___imp_MoveFileExW(from, to, flags);
}
} // namespace
extern "C" {
decltype(&MoveFileExW) __wrap___imp_MoveFileExW = guarded_MoveFileExW;
}
