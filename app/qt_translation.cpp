#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace {

// Qt 6 renamed the context of the file dialog's "Type" column and its French
// file was not brought along: folders would read "Folder". Files take the
// French name of their type from the system's type database.
class FileTypeTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* source_text, const char*,
                      int) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const QHash<QByteArray, QString> french = {
            {"Drive", QStringLiteral("Lecteur")},
            {"File", QStringLiteral("Fichier")},
            {"File Folder", QStringLiteral("Dossier de fichiers")},
            {"Folder", QStringLiteral("Dossier")},
            {"Alias", QStringLiteral("Alias")},
            {"Shortcut", QStringLiteral("Raccourci")},
            {"Unknown", QStringLiteral("Inconnu")},
        };
        return french.value(source_text);
    }

    bool isEmpty() const override { return false; }
};

} // namespace

void install_french_qt_translation(QCoreApplication& application) {
    // Dates, sizes and numbers Qt writes in the default locale follow the same
    // language; the file dialog's columns, written in the system's, are seen
    // to in file_pickers.cpp.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    auto* translator = new QTranslator(&application);
    if (translator->load(QStringLiteral(":/translations/qtbase_fr.qm")))
        QCoreApplication::installTranslator(translator);
    QCoreApplication::installTranslator(new FileTypeTexts(&application));
}
