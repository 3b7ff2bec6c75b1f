#include "interface.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    auto* root = new QWidget;
    Interface interface(root);
    root->show();
    application.exec();
    interface.wait_for_transfer();
    return 0;
}
