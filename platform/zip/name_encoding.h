#pragma once

#include <QString>

#include <optional>
#include <string_view>

// How the bytes of an entry's name become text. A name is UTF-8 when the
// archive says so, and also when its bytes are well-formed UTF-8, as tools
// that forget the flag mean it; otherwise it is in the legacy code page of
// the system that wrote it, which is unknown: the system's own OEM code page
// on Windows, as Windows' zip folders and 7-Zip read it, CP437 elsewhere.
namespace platform::zip {

// Fails (returns nothing) only when the archive says UTF-8 and the bytes are
// not well-formed UTF-8.
[[nodiscard]] std::optional<QString> decode_entry_name(std::string_view raw, bool utf8_flag);

// True for well-formed UTF-8 only: no overlong form, surrogate or code point
// past U+10FFFF, whose bytes a decoder would each replace by U+FFFD, so that
// distinct names would become one. Control characters other than tab, line
// feed and carriage return make a name legacy text too.
[[nodiscard]] bool is_well_formed_utf8(std::string_view raw);

QString decode_cp437(std::string_view raw);

// In the legacy code page of this system's tools: its OEM code page on
// Windows, CP437 elsewhere.
QString decode_legacy(std::string_view raw);

// UTF-8 bytes as text, a leading U+FEFF kept as the character it is: read as
// a byte-order mark and dropped, as QString::fromUtf8 does, it would make
// "\uFEFFa.txt" and "a.txt" one file.
QString text_from_utf8(std::string_view utf8);

// With a given Windows code page, such as 850 or 932. Only Windows has the
// tables: the function is built there alone (name_encoding_windows.cpp).
QString decode_with_code_page(std::string_view raw, unsigned code_page);

} // namespace platform::zip
