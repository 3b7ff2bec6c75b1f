// Archive entry names come from whoever made the archive: whatever they hold,
// the cleaned name must stay a relative path under the destination.

#include "fuzz/fuzz_support.h"
#include "platform/base/win_path.h"
#include "platform/zip/entry_name.h"

#include <QDir>
#include <QStringView>

using namespace platform;

namespace {

const QString destination = QStringLiteral("/instances/Pack");

bool is_dropped_component(const QString& component) {
    return component.isEmpty() || component == u"." || component == u"..";
}

bool ends_in_dot_or_blank(const QString& component) {
    return component.endsWith(u'.') || component.endsWith(u' ');
}

bool has_character_windows_refuses(const QString& component) {
    for (QChar c : component)
        if (QStringView(u":<>|\"?*").contains(c))
            return true;
    return false;
}

void check_components(const QString& cleaned, bool windows_rules) {
    if (cleaned.isEmpty())
        return;
    for (const QString& component : base::split_components(cleaned)) {
        fuzz::require(!is_dropped_component(component), "no empty, \".\" or \"..\" component",
                      cleaned);
        if (!windows_rules)
            continue;
        fuzz::require(!has_character_windows_refuses(component),
                      "no character that Windows refuses", cleaned);
        fuzz::require(!ends_in_dot_or_blank(component), "no component that ends in a dot or blank",
                      cleaned);
    }
}

// Only the drive that opens the name is dropped. Without the Windows rules a
// colon is an ordinary character, so a drive-like part that only comes to the
// front once what stood before it is gone ("C:D:x", "/C:/x") stays, as the
// plain folder name it is on such systems; the Windows rules turn its colon
// into '_'.
void check_relative(const QString& cleaned, bool windows_rules) {
    fuzz::require(cleaned.isEmpty() || !base::is_separator(cleaned.front()),
                  "does not start with a separator", cleaned);
    if (windows_rules)
        fuzz::require(base::root_prefix_length(cleaned) == 0,
                      "does not start with a drive or share", cleaned);
}

// The file system's own reading of the joined path, where ".." would count.
void check_stays_under_destination(const QString& cleaned) {
    const QString target = QDir::cleanPath(base::to_native(base::join(destination, cleaned)));
    fuzz::require(target == destination || target.startsWith(destination + u'/'),
                  "stays under the destination", cleaned);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool windows_rules = (data[0] & 1) != 0;
    const QString entry_name = fuzz::text_from(data + 1, size - 1);

    const QString cleaned = zip::clean_entry_name(entry_name, windows_rules);
    check_components(cleaned, windows_rules);
    check_relative(cleaned, windows_rules);
    check_stays_under_destination(cleaned);
    if (windows_rules)
        fuzz::require(zip::clean_entry_name(cleaned, windows_rules) == cleaned,
                      "cleaning a cleaned name changes nothing", entry_name);
    return 0;
}
