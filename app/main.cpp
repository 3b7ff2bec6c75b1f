#include "app/interface.h"
#include "app/qt_translation.h"

#include <QApplication>
#include <QWidget>

// Arguments are ignored, the toolkit's own options too (-platform, -reverse,
// -stylesheet, -qwindowgeometry...): Qt sees the program's name alone.
// The loop returns once the main window is destroyed, by the user closing it
// or by a finished run.
int main(int argc, char* argv[]) {
    int toolkit_argc = argc > 0 ? 1 : 0; // QApplication keeps a reference to it
    QApplication application(toolkit_argc, argv);
    install_french_qt_translation(application);
    auto* root = new QWidget; // destroyed by the Interface's rules, see its constructor
    Interface interface(root);
    root->show();
    application.exec();
    interface.wait_for_transfer();
    return 0;
}
