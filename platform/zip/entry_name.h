#pragma once

#include <QString>

namespace platform::zip {

// Components of an archive entry name that are safe to create under a
// destination: split on '\' and '/', drive/share prefixes, leading separators,
// empty, "." and ".." components dropped. With windows_rules, the characters
// : < > | " ? * become '_' and trailing dots and blanks are removed from every
// component (components left empty are dropped). Returns "" when nothing is left.
QString clean_entry_name(const QString& entry_name, bool windows_rules);

} // namespace platform::zip
