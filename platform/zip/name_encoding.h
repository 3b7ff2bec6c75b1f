#pragma once

#include <QString>

#include <optional>
#include <string_view>

// How the bytes of an entry's name become text. A name is UTF-8 when the
// archive says so, and also when its bytes have the shape of UTF-8, as tools
// that forget the flag mean it; otherwise it is in the legacy code page of
// the system that wrote it, which is unknown: the system's own OEM code page
// on Windows, as Windows' zip folders and 7-Zip read it, CP437 elsewhere.
namespace platform::zip {

// Fails (returns nothing) only when the archive says UTF-8 and the bytes are
// not shaped like it.
std::optional<QString> decode_entry_name(std::string_view raw, bool utf8_flag);

// True for bytes every lead of which is followed by its continuation bytes,
// the lax check archivers apply: an overlong form passes and is read later
// with each of its bytes replaced.
bool has_utf8_shape(std::string_view raw);

QString decode_cp437(std::string_view raw);

#ifdef Q_OS_WIN
// With a given Windows code page, such as 850 or 932.
QString decode_with_code_page(std::string_view raw, unsigned code_page);
#endif

} // namespace platform::zip
