// The bytes of an entry's name come from whoever made the archive: a name is
// taken as UTF-8 exactly when Qt's strict decoder reads it back to the same
// bytes (and it holds no control character), so that no byte of a name is
// lost to U+FFFD or to a byte-order mark; any other name, read in the legacy code page, keeps one
// character for each of its bytes, so that distinct names stay distinct.

#include "platform/zip/name_encoding.h"
#include "fuzz/fuzz_support.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <string_view>

using namespace platform;

namespace {

bool has_control_character(std::string_view raw) {
    return std::any_of(raw.begin(), raw.end(), [](char byte) {
        const auto value = static_cast<unsigned char>(byte);
        return value < 32 && value != '\t' && value != '\n' && value != '\r';
    });
}

// A leading U+FEFF is a character of the name, not a byte-order mark.
bool reads_back_as_utf8(std::string_view raw) {
    const QByteArray bytes(raw.data(), static_cast<qsizetype>(raw.size()));
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    return !decoder.hasError() && text.toUtf8() == bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const QString subject =
        QString::fromLatin1(QByteArray(raw.data(), static_cast<qsizetype>(size)).toHex(' '));
    const bool well_formed = zip::is_well_formed_utf8(raw);
    fuzz::require(well_formed == (!has_control_character(raw) && reads_back_as_utf8(raw)),
                  "UTF-8 exactly when Qt's strict decoder reads the bytes back", subject);

    const std::optional<QString> flagged = zip::decode_entry_name(raw, true);
    fuzz::require(flagged.has_value() == well_formed,
                  "a name flagged as UTF-8 decodes exactly when it is UTF-8", subject);
    const std::optional<QString> unflagged = zip::decode_entry_name(raw, false);
    fuzz::require(unflagged.has_value(), "a name without the flag always decodes", subject);
    if (well_formed)
        fuzz::require(unflagged->toUtf8() == QByteArray(raw.data(), static_cast<qsizetype>(size)),
                      "a UTF-8 name keeps every byte", subject);
#ifndef Q_OS_WIN
    else
        fuzz::require(unflagged->size() == static_cast<qsizetype>(size),
                      "a code-page name keeps one character per byte", subject);
#endif
    return 0;
}
