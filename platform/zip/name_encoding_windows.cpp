#include "platform/zip/name_encoding.h"

#include <windows.h>

#include <string>

namespace platform::zip {

// As Windows' zip folders and 7-Zip read names without the UTF-8 flag.
QString decode_legacy(std::string_view raw) {
    return decode_with_code_page(raw, GetOEMCP());
}

QString decode_with_code_page(std::string_view raw, unsigned code_page) {
    if (raw.empty())
        return {};
    const int length =
        MultiByteToWideChar(code_page, 0, raw.data(), static_cast<int>(raw.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, raw.data(), static_cast<int>(raw.size()), wide.data(),
                        length);
    return QString::fromStdWString(wide);
}

} // namespace platform::zip
