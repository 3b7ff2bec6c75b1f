#include "platform/net/content_disposition.h"

#include <QByteArrayList>
#include <QUrl>

namespace platform::net {
namespace {

struct Parameter {
    QByteArray name;
    QByteArray value;
};

// A quoted value ends at the first unescaped quote; a backslash escapes the
// character after it. Returns the position after the closing quote.
qsizetype read_quoted(const QByteArray& text, qsizetype at, QByteArray& value) {
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size())
            value += text[++at];
        else if (text[at] == '"')
            return at + 1;
        else
            value += text[at];
    }
    return at;
}

// The parameters after the disposition type, split on the semicolons that
// stand outside quotes.
QList<Parameter> read_parameters(const QByteArray& text) {
    QList<Parameter> parameters;
    qsizetype at = text.indexOf(';');
    while (at >= 0 && at < text.size()) {
        const qsizetype equals = text.indexOf('=', at + 1);
        if (equals < 0)
            break;
        Parameter parameter{text.mid(at + 1, equals - at - 1).trimmed().toLower(), {}};
        qsizetype value_at = equals + 1;
        while (value_at < text.size() && text[value_at] == ' ')
            ++value_at;
        if (value_at < text.size() && text[value_at] == '"') {
            at = read_quoted(text, value_at, parameter.value);
            at = text.indexOf(';', at);
        } else {
            at = text.indexOf(';', value_at);
            parameter.value = text.mid(value_at, at < 0 ? -1 : at - value_at).trimmed();
        }
        parameters.append(std::move(parameter));
    }
    return parameters;
}

// charset'language'percent-encoded; only UTF-8 and ISO-8859-1 are defined
// for it, and no server sends anything else.
std::optional<QString> decode_extended(const QByteArray& value) {
    const QByteArrayList parts = value.split('\'');
    if (parts.size() != 3)
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(parts[2]);
    const QByteArray charset = parts[0].toLower();
    if (charset == "utf-8")
        return QString::fromUtf8(bytes);
    if (charset == "iso-8859-1")
        return QString::fromLatin1(bytes);
    return std::nullopt;
}

} // namespace

std::optional<QString> file_name_in_content_disposition(const QByteArray& value) {
    std::optional<QString> plain;
    for (const Parameter& parameter : read_parameters(value)) {
        if (parameter.name == "filename*") {
            if (std::optional<QString> extended = decode_extended(parameter.value);
                extended && !extended->isEmpty())
                return extended;
        } else if (parameter.name == "filename" && !parameter.value.isEmpty() && !plain) {
            plain = QString::fromUtf8(parameter.value);
        }
    }
    return plain;
}

} // namespace platform::net
