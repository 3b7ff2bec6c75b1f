#pragma once

#include <QString>

class QWidget;

// The two pickers of the window. Where Qt draws the dialog itself (Linux
// without a desktop's own), it writes dates, sizes and types in French like
// the rest of the program, and no dialog keeps a history in a file: neither
// the last folder nor the recent ones are there the next time.
namespace file_pickers {

// The chosen path, or "" when the player cancelled.
QString ask_folder(QWidget* parent);
QString ask_zip_file(QWidget* parent);

} // namespace file_pickers
