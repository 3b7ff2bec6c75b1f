#pragma once

#include <QString>
#include <QStringView>

// The names of the files this program writes beside their targets before
// renaming them into place, and their removal once a run that wrote them has
// died. One place for both, so that the sweep can never miss a name the
// writer uses, nor take a name the writer never made.
namespace platform::base {

// A fresh temporary name for a file to be written into native_folder:
// ".new-" then 16 hexadecimal digits, then ".part".
QString temporary_file_beside(const QString& native_folder);

// Whether file_name (a bare name) is one temporary_file_beside makes.
bool is_temporary_file_name(QStringView file_name);

// Removes the temporary files that runs killed part-way left directly in
// native_folder (not below it), and nothing else: only regular files of that
// exact name pattern, never a link or a folder. Meant for a folder about to be
// written into; a file that cannot be removed is left, as the writes that
// follow would meet the same refusal and tell it. A missing folder holds none.
void remove_stale_temporaries(const QString& native_folder);

} // namespace platform::base
