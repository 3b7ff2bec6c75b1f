#include "app/file_pickers.h"

#include "app/dialog_settings.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QSettings>
#include <QUrl>

namespace {

const QString zip_filter = QStringLiteral("Fichier .zip (*.zip)");

// Columns of QFileSystemModel.
constexpr int size_column = 1;
constexpr int date_column = 3;

// Qt's own dialog writes sizes and dates in the system's locale, not in the
// program's: "2 bytes", "31 Dec 2026 17:41:09" on an English system.
class FrenchFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        if (index.column() == size_column && !files->isDir(file))
            return QLocale().formattedDataSize(files->size(file));
        if (index.column() == date_column)
            return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

// Every file dialog, as it closes, writes its history, last folder and layout
// into Qt's user settings (~/.config/QtProject.conf on Linux), and reads them
// back as the next one opens; nothing turns that off. Settings whose folder
// is in Qt's read-only resource tree cannot be created: they read nothing and
// write nothing, not even a lock file. The program keeps no settings of its
// own. On Windows these settings live in the registry, which no path moves.
void keep_no_dialog_settings() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStringLiteral(":/no-settings"));
}

QString chosen_path(QFileDialog& dialog) {
    dialog.setSupportedSchemes({QStringLiteral("file")});
    // Owned by the dialog, which ignores it when the system draws the dialog.
    dialog.setProxyModel(new FrenchFileColumns(&dialog));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedUrls().value(0).toLocalFile();
}

} // namespace

namespace file_pickers {

QString ask_folder(QWidget* parent) {
    keep_no_dialog_settings();
    // Outlives the dialog, which writes as it goes.
    [[maybe_unused]] const DialogSettingsTakenBack taken_back;
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return chosen_path(dialog);
}

QString ask_zip_file(QWidget* parent) {
    keep_no_dialog_settings();
    // Outlives the dialog, which writes as it goes.
    [[maybe_unused]] const DialogSettingsTakenBack taken_back;
    QFileDialog dialog(parent, {}, {}, zip_filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return chosen_path(dialog);
}

} // namespace file_pickers
