#include "app/dropped_source.h"

#include "platform/base/win_path.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QMimeData>
#include <QUrl>

using namespace platform;

namespace {

const QString several_items_text =
    QStringLiteral("❌ Déposez un seul .zip, dossier ou lien à la fois");
const QString unusable_text =
    QStringLiteral("❌ Seuls un .zip, un dossier ou un lien peuvent être déposés ici");
const QString other_file_text = QStringLiteral("❌ « %1 » n'est ni un .zip ni un dossier");
const QString missing_text = QStringLiteral("❌ « %1 » est introuvable");

DroppedSource refused(const QString& reason) {
    return {DroppedSource::Kind::refused, reason};
}

bool is_web_link(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// "Pack.ZIP" is a .zip too, as the zip picker's filter sees it.
DroppedSource from_local_path(const QString& path) {
    const QFileInfo info(base::to_native(path));
    if (info.isDir())
        return {DroppedSource::Kind::folder, path};
    if (!info.exists())
        return refused(missing_text.arg(base::base_name(path)));
    if (info.isFile() && info.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0)
        return {DroppedSource::Kind::zip, path};
    return refused(other_file_text.arg(base::base_name(path)));
}

DroppedSource from_url(const QUrl& url) {
    // A file manager may end a folder's URL with a '/', which a picker never
    // gives and which would leave the folder's name empty.
    if (url.isLocalFile())
        return from_local_path(QDir::cleanPath(url.toLocalFile()));
    if (is_web_link(url))
        return {DroppedSource::Kind::link, url.toString(QUrl::FullyEncoded)};
    return refused(unusable_text);
}

// A link dragged out of a message often brings a blank or a line break along,
// as a pasted one does; the entry's check decides the rest.
DroppedSource from_text(const QString& text) {
    const QString link = text.trimmed();
    if (is_web_link(QUrl(link)))
        return {DroppedSource::Kind::link, link};
    return refused(unusable_text);
}

} // namespace

// A browser gives a dragged link both as a URL and as a text; a file manager
// gives files as URLs. The URLs come first.
DroppedSource read_dropped_source(const QMimeData& data) {
    const QList<QUrl> urls = data.urls();
    if (urls.size() > 1)
        return refused(several_items_text);
    if (urls.size() == 1)
        return from_url(urls.first());
    if (data.hasText())
        return from_text(data.text());
    return refused(unusable_text);
}
