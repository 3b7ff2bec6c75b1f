#include "app/file_pickers.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QSettings>
#include <QUrl>
#include <QVariantMap>

#include <memory>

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

// There, what a dialog writes as it goes is taken back at once: the values
// other Qt programs keep under the same key are put back as they were, and a
// key that was not there before goes.
class DialogSettingsTakenBack {
public:
#ifdef Q_OS_WIN
    DialogSettingsTakenBack() : key_existed_(software().childGroups().contains(qt_key)) {
        const std::unique_ptr<QSettings> settings = dialog_settings();
        for (const QString& name : settings->allKeys())
            earlier_.insert(name, settings->value(name));
    }
    ~DialogSettingsTakenBack() {
        if (!key_existed_) {
            software().remove(qt_key);
            return;
        }
        const std::unique_ptr<QSettings> settings = dialog_settings();
        settings->remove(QString());
        for (auto value = earlier_.cbegin(); value != earlier_.cend(); ++value)
            settings->setValue(value.key(), value.value());
    }
#else
    DialogSettingsTakenBack() = default;
#endif
    DialogSettingsTakenBack(const DialogSettingsTakenBack&) = delete;
    DialogSettingsTakenBack& operator=(const DialogSettingsTakenBack&) = delete;

private:
#ifdef Q_OS_WIN
    static inline const QString qt_key = QStringLiteral("QtProject");

    static QSettings& software() {
        static QSettings settings(QStringLiteral("HKEY_CURRENT_USER\\Software"),
                                  QSettings::NativeFormat);
        return settings;
    }
    // Where QFileDialog keeps its own: QtProject's settings, group FileDialog.
    static std::unique_ptr<QSettings> dialog_settings() {
        auto settings = std::make_unique<QSettings>(QSettings::UserScope, qt_key);
        settings->beginGroup(QStringLiteral("FileDialog"));
        return settings;
    }

    bool key_existed_ = false;
    QVariantMap earlier_;
#endif
};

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
