/*
 * Decodes legacy names as CP437, without asking for a system code page.
 */
#include "platform/zip/name_encoding.h"

namespace platform::zip {

QString decode_legacy(std::string_view raw) {
    return decode_cp437(raw);
}

} // namespace platform::zip
