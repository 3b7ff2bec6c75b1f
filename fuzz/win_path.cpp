// The destination folder's name comes from a web page or a path the user
// picked: the base name and stem rules must give a single component that
// stays under the folder it is joined to.

#include "platform/base/win_path.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>

using namespace platform;

namespace {

const QString instances = QStringLiteral("C:\\Users\\me\\instances");

bool only_dots(QStringView text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'.'; });
}

void check_base_name(const QString& path, const QString& base) {
    fuzz::require(!base.contains(u'\\') && !base.contains(u'/'), "a base name has no separator",
                  path);
    fuzz::require(path.endsWith(base), "a base name ends the path", path);
    if (!path.isEmpty() && base::is_separator(path.back()))
        fuzz::require(base.isEmpty(), "a path ending in a separator has no base name", path);
    if (base::root_prefix_length(path) == path.size())
        fuzz::require(base.isEmpty(), "a bare drive or share has no base name", path);
}

// Joined under a folder, a base name is the last component and the folder's
// components stay in front of it: the name cannot climb out of the folder.
void check_join_under(const QString& path, const QString& base) {
    if (base.isEmpty())
        return;
    const QString joined = base::join(instances, base);
    fuzz::require(base::base_name(joined) == base, "a joined base name is found again", path);
    if (!base::is_plain_folder_name(base))
        return;
    const QStringList expected = base::split_components(instances) + QStringList{base};
    fuzz::require(base::split_components(joined) == expected,
                  "a plain name is one component under the folder", path);
}

void check_stem(const QString& base) {
    const QString stem = base::stem(base);
    fuzz::require(base.startsWith(stem), "a stem starts its base name", base);
    const qsizetype last_dot = base.lastIndexOf(u'.');
    if (last_dot < 0 || only_dots(QStringView(base).left(last_dot))) {
        fuzz::require(stem == base, "without an extension the stem is the base name", base);
        return;
    }
    fuzz::require(stem.size() == last_dot, "the stem ends before the last dot", base);
    fuzz::require(!only_dots(stem), "a stem is not only dots", base);
    if (base::is_plain_folder_name(stem))
        fuzz::require(base::is_plain_folder_name(base), "a plain stem has a plain base name", base);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = fuzz::text_from(data, size);
    const QString base = base::base_name(path);
    check_base_name(path, base);
    check_join_under(path, base);
    check_stem(base);
    return 0;
}
