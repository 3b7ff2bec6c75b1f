#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

void install_french_qt_translation(QCoreApplication& application) {
    // Dates, sizes and numbers in Qt's dialogs follow the same language.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    auto* translator = new QTranslator(&application);
    if (translator->load(QStringLiteral(":/translations/qtbase_fr.qm")))
        QCoreApplication::installTranslator(translator);
}
