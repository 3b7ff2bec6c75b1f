/*
 * Copies the FileDialog group into memory on construction and writes it back on destruction, so an
 * object must be built before the dialog and outlive it. The constructor also notes whether the
 * QtProject key exists, which decides between removing that whole key and refilling the group.
 */
#include "app/dialog_settings.h"

#include <QSettings>
#include <QString>
#include <QVariantMap>

namespace {

const QString qt_key = QStringLiteral("QtProject");

QSettings& software() {
    static QSettings settings(QStringLiteral("HKEY_CURRENT_USER\\Software"),
                              QSettings::NativeFormat);
    return settings;
}

// Where QFileDialog keeps its own: QtProject's settings, group FileDialog.
std::unique_ptr<QSettings> dialog_settings() {
    auto settings = std::make_unique<QSettings>(QSettings::UserScope, qt_key);
    settings->beginGroup(QStringLiteral("FileDialog"));
    return settings;
}

} // namespace

struct DialogSettingsTakenBack::Earlier {
    bool key_existed = false;
    QVariantMap values;
};

DialogSettingsTakenBack::DialogSettingsTakenBack() : earlier_(std::make_unique<Earlier>()) {
    earlier_->key_existed = software().childGroups().contains(qt_key);
    const std::unique_ptr<QSettings> settings = dialog_settings();
    for (const QString& name : settings->allKeys())
        earlier_->values.insert(name, settings->value(name));
}

DialogSettingsTakenBack::~DialogSettingsTakenBack() {
    if (!earlier_->key_existed) {
        software().remove(qt_key);
        return;
    }
    const std::unique_ptr<QSettings> settings = dialog_settings();
    // An empty name removes what the current group holds, here FileDialog alone; without this,
    // values the dialog added would survive the refill.
    settings->remove(QString());
    for (auto value = earlier_->values.cbegin(); value != earlier_->values.cend(); ++value)
        settings->setValue(value.key(), value.value());
}
