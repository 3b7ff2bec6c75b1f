#include "platform/base/temporary_files.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>

namespace platform::base {

namespace {

constexpr QStringView prefix = u".new-";
constexpr QStringView suffix = u".part";
constexpr int random_digits = 16;

bool is_hexadecimal_digit(QChar character) {
    return (character >= u'0' && character <= u'9') || (character >= u'a' && character <= u'f');
}

} // namespace

// A name of fixed length, so that a target whose name is as long as the file
// system allows still gets its temporary file. The leading dot keeps it out of
// ordinary listings while it exists.
QString temporary_file_beside(const QString& native_folder) {
    return native_folder + u'/' + prefix.toString() +
           QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), random_digits, 16,
                                    QLatin1Char('0')) +
           suffix.toString();
}

bool is_temporary_file_name(QStringView file_name) {
    if (file_name.size() != prefix.size() + random_digits + suffix.size() ||
        !file_name.startsWith(prefix) || !file_name.endsWith(suffix))
        return false;
    const QStringView digits = file_name.sliced(prefix.size(), random_digits);
    return std::all_of(digits.begin(), digits.end(), is_hexadecimal_digit);
}

// The name filter only narrows the listing; the exact rule decides.
void remove_stale_temporaries(const QString& native_folder) {
    const QDir folder(native_folder, prefix.toString() + u'*' + suffix.toString(), QDir::NoSort,
                      QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : folder.entryList())
        if (is_temporary_file_name(name))
            QFile::remove(folder.filePath(name));
}

} // namespace platform::base
