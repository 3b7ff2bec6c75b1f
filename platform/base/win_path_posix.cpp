#include "platform/base/win_path.h"

namespace platform::base {

QString to_native(const QString& path) {
    QString native = path;
    return native.replace(u'\\', u'/');
}

} // namespace platform::base
