#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform::net {

// The file name a Content-Disposition header gives: the extended form
// (filename*=UTF-8''…, percent-encoded) when it is there and readable, else
// the plain filename parameter, quoted or not. No value when it names none.
std::optional<QString> file_name_in_content_disposition(const QByteArray& value);

} // namespace platform::net
