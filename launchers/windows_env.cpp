#include "launchers/windows_env.h"

#include <QProcessEnvironment>

namespace windows_env {
namespace {

// Windows matches variable names without regard to case; a Linux environment
// may hold names that differ only in case. The exact spelling wins; otherwise
// the name that sorts first (byte order, so "APPDATA" before "AppData") does,
// which keeps the choice stable whatever order the environment lists them in.
std::optional<QString> lookup_any_case(const QString& name) {
    if (name.isEmpty())
        return std::nullopt;
    if (std::optional<QString> exact = lookup(name))
        return exact;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::optional<QString> chosen_name;
    for (const QString& key : environment.keys()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0 && (!chosen_name || key < *chosen_name))
            chosen_name = key;
    }
    if (!chosen_name)
        return std::nullopt;
    return environment.value(*chosen_name);
}

} // namespace

std::optional<QString> lookup(const QString& name) {
    const QByteArray encoded_name = name.toLocal8Bit();
    if (!qEnvironmentVariableIsSet(encoded_name.constData()))
        return std::nullopt;
    return qEnvironmentVariable(encoded_name.constData());
}

// A reference runs from one '%' to the next. One that cannot be resolved (an
// unset variable, or the empty name of "%%") is kept as written and the scan
// goes on after its closing '%'; a '%' with no partner is plain text.
QString expand(const QString& text) {
    QString expanded;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype opening = text.indexOf(u'%', position);
        const qsizetype closing = opening < 0 ? -1 : text.indexOf(u'%', opening + 1);
        if (closing < 0) {
            expanded += text.mid(position);
            break;
        }
        expanded += text.mid(position, opening - position);
        const QString name = text.mid(opening + 1, closing - opening - 1);
        if (const std::optional<QString> value = lookup_any_case(name))
            expanded += *value;
        else
            expanded += text.mid(opening, closing - opening + 1);
        position = closing + 1;
    }
    return expanded;
}

} // namespace windows_env
