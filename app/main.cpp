#include "interface.h"

#include <QApplication>
#include <QWidget>

// Arguments are ignored. The loop returns once the main window is destroyed,
// by the user closing it or by a finished run.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    auto* root = new QWidget; // destroyed by the Interface's rules, see its constructor
    Interface interface(root);
    root->show();
    application.exec();
    interface.wait_for_transfer();
    return 0;
}
