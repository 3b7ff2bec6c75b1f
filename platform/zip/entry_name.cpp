/*
 * Filters an entry name component by component and joins what is left into a relative path.
 */
#include "platform/zip/entry_name.h"

#include "platform/base/win_path.h"

#include <QStringList>

namespace platform::zip {

namespace {

bool is_kept_component(const QString& component) {
    // A dropped ".." does not cancel the component before it: "a/../b" becomes "a\b".
    return !component.isEmpty() && component != u"." && component != u"..";
}

} // namespace

QString clean_entry_name(const QString& entry_name, bool windows_rules) {
    QStringList kept;
    const QString relative = entry_name.mid(base::root_prefix_length(entry_name));
    for (QString component : base::split_components(relative)) {
        // Comes before the filter, since trimming dots and blanks can leave a component empty.
        if (windows_rules)
            component = base::windows_file_name(component);
        if (is_kept_component(component))
            kept.append(component);
    }
    return kept.join(u'\\');
}

} // namespace platform::zip
