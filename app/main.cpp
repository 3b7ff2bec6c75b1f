#include "app/interface.h"
#include "app/qt_translation.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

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
#ifdef Q_OS_WIN
    // Everything is written and the windows are gone. Qt's static clean-up on
    // Windows frees its list of adopted threads even while a late thread is
    // still registering with it (a crash at exit, seen under Wine right after
    // the launcher was opened); the system reclaims all the rest anyway.
    std::fflush(stdout);
    std::_Exit(0);
#else
    return 0;
#endif
}
