/*
 * Turns the raw bytes of an entry's name into text. decode_entry_name tests the bytes with
 * is_well_formed_utf8, which walks them sequence by sequence using the rule that rule_after gives
 * for each lead byte. Names that pass are decoded as UTF-8; the others are refused if the archive
 * promised UTF-8 and go to a legacy code page if it did not. The functions share no state beyond
 * the constant table, so they can be called in any order.
 */
#include "platform/zip/name_encoding.h"

#include <QStringDecoder>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace platform::zip {

namespace {

// IBM PC code page 437, as the ZIP format defines it for names without the
// UTF-8 flag: the low values are the PC's graphic characters, not controls.
constexpr char16_t cp437_characters[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The bytes that stand for themselves in a UTF-8 name. 127 passes; the other control characters
// fail here and get no rule from rule_after either, so one of them makes the whole name fail the
// UTF-8 test.
bool is_plain_text_byte(unsigned char byte) {
    return (byte > 31 && byte < 128) || byte == '\r' || byte == '\n' || byte == '\t';
}

// What may follow a lead byte in well-formed UTF-8: how many continuation
// bytes, and the narrower range the first of them must fall in after some
// leads, which rules out overlong forms (C0, C1, E0 80-9F, F0 80-8F),
// surrogates (ED A0-BF) and code points past U+10FFFF (F4 90-BF, F5-FF).
struct LeadRule {
    int following;
    // The defaults are the full range of a continuation byte, so only the leads E0, ED, F0 and F4
    // need to give a bound of their own.
    unsigned char first_low = 0x80;
    unsigned char first_high = 0xBF;
};

// ED is tested before the range E1 to EF that contains it, or its narrower rule would never apply.
// Nothing comes back for a byte that cannot lead a sequence: a stray continuation byte (80-BF),
// C0, C1, F5 and above, or a refused control character.
std::optional<LeadRule> rule_after(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return LeadRule{1};
    // E0 9F BF would be U+07FF, which fits in two bytes, so the first continuation byte starts at
    // A0.
    if (lead == 0xE0)
        return LeadRule{2, 0xA0};
    // ED 9F BF is U+D7FF, the last code point before the surrogates; ED A0 80 would be U+D800.
    if (lead == 0xED)
        return LeadRule{2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return LeadRule{2};
    // F0 90 80 80 is U+10000, the first code point that needs four bytes.
    if (lead == 0xF0)
        return LeadRule{3, 0x90};
    if (lead >= 0xF1 && lead <= 0xF3)
        return LeadRule{3};
    // F4 8F BF BF is U+10FFFF, the last code point there is.
    if (lead == 0xF4)
        return LeadRule{3, 0x80, 0x8F};
    return std::nullopt;
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The sequence that starts at `at` with a lead byte, whole and well formed.
bool is_well_formed_sequence(std::string_view raw, std::size_t at, const LeadRule& rule) {
    // at + following is the index of the sequence's last byte. For E2 82 at the end of a name, 0 +
    // 2 is not below the size 2, so the cut sequence fails before any byte past the end is read.
    if (at + rule.following >= raw.size())
        return false;
    const auto first = static_cast<unsigned char>(raw[at + 1]);
    if (first < rule.first_low || first > rule.first_high)
        return false;
    // Only the first continuation byte can have a narrowed range; the rest are held to the full
    // one.
    for (int next = 2; next <= rule.following; ++next)
        if (!is_continuation(static_cast<unsigned char>(raw[at + next])))
            return false;
    return true;
}

QString decode_legacy(std::string_view raw) {
#ifdef Q_OS_WIN
    return decode_with_code_page(raw, GetOEMCP());
#else
    return decode_cp437(raw);
#endif
}

} // namespace

// An empty name passes, and so does pure ASCII.
bool is_well_formed_utf8(std::string_view raw) {
    for (std::size_t at = 0; at < raw.size(); ++at) {
        const auto byte = static_cast<unsigned char>(raw[at]);
        if (is_plain_text_byte(byte))
            continue;
        const std::optional<LeadRule> rule = rule_after(byte);
        if (!rule || !is_well_formed_sequence(raw, at, *rule))
            return false;
        // Steps over the continuation bytes; the loop's own increment steps over the lead. For C3
        // A9 that is 1 + 1.
        at += rule->following;
    }
    return true;
}

// The bytes are judged before the flag, so the flag matters only for names that are not well
// formed. The single byte 82 gives nothing with the flag set; without it the byte is legacy text,
// an e with acute accent in CP437.
std::optional<QString> decode_entry_name(std::string_view raw, bool utf8_flag) {
    if (is_well_formed_utf8(raw))
        return text_from_utf8(raw);
    if (utf8_flag)
        return std::nullopt;
    return decode_legacy(raw);
}

QString text_from_utf8(std::string_view utf8) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

QString decode_cp437(std::string_view raw) {
    // Each byte gives exactly one UTF-16 unit, so the loop fills the whole uninitialized string,
    // and no input can fail.
    QString text(static_cast<qsizetype>(raw.size()), Qt::Uninitialized);
    for (std::size_t at = 0; at < raw.size(); ++at)
        text[static_cast<qsizetype>(at)] = QChar(cp437_characters[static_cast<unsigned char>(raw[at])]);
    return text;
}

#ifdef Q_OS_WIN
QString decode_with_code_page(std::string_view raw, unsigned code_page) {
    // MultiByteToWideChar treats a length of 0 as an error, so an empty name is answered here.
    if (raw.empty())
        return {};
    // The call without an output buffer only measures; the second one, with the same input, fills
    // a string of that length. Since the input's size is given, no terminating null is counted.
    const int length = MultiByteToWideChar(code_page, 0, raw.data(), static_cast<int>(raw.size()),
                                           nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, raw.data(), static_cast<int>(raw.size()), wide.data(),
                        length);
    return QString::fromStdWString(wide);
}
#endif

} // namespace platform::zip
