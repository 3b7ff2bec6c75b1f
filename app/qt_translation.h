#pragma once

class QCoreApplication;

// Has Qt word its own texts in French: the file dialogs, the entry's context
// menu, the accessibility names. The translation is built into the program,
// since Windows has no copy of it and a Linux machine may lack one.
void install_french_qt_translation(QCoreApplication& application);
