#include "platform/html/detail/windows_1252.h"

#include <libxml/encoding.h>

#include <array>
#include <cstdint>

namespace platform::html {

namespace {

// Where windows-1252 departs from ISO-8859-1: the bytes 0x80 to 0x9F. The
// five bytes it leaves undefined map to the control characters of the same
// value, as browsers read them.
constexpr std::array<std::uint16_t, 32> from_0x80{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t code_point(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? from_0x80[byte - 0x80] : byte;
}

int utf8_length(char32_t point) {
    return point < 0x80 ? 1 : point < 0x800 ? 2 : 3;
}

unsigned char* put_utf8(unsigned char* out, char32_t point) {
    if (point < 0x80) {
        *out++ = static_cast<unsigned char>(point);
    } else if (point < 0x800) {
        *out++ = static_cast<unsigned char>(0xC0 | (point >> 6));
        *out++ = static_cast<unsigned char>(0x80 | (point & 0x3F));
    } else {
        *out++ = static_cast<unsigned char>(0xE0 | (point >> 12));
        *out++ = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (point & 0x3F));
    }
    return out;
}

// libxml2's input converter: as many bytes as fit, both counts given back.
int windows_1252_to_utf8(unsigned char* out, int* out_length, const unsigned char* in,
                         int* in_length) {
    unsigned char* const out_start = out;
    unsigned char* const out_end = out + *out_length;
    int consumed = 0;
    for (; consumed < *in_length; ++consumed) {
        const char32_t point = code_point(in[consumed]);
        if (out_end - out < utf8_length(point))
            break;
        out = put_utf8(out, point);
    }
    *in_length = consumed;
    *out_length = static_cast<int>(out - out_start);
    return *out_length;
}

} // namespace

void provide_windows_1252() {
    xmlCharEncodingHandler* existing = xmlFindCharEncodingHandler("windows-1252");
    if (existing != nullptr) {
        xmlCharEncCloseFunc(existing);
        return;
    }
    xmlNewCharEncodingHandler("windows-1252", &windows_1252_to_utf8, nullptr);
    xmlAddEncodingAlias("windows-1252", "cp1252");
}

} // namespace platform::html
