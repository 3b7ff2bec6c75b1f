#pragma once

#include <QString>

// Recursive copy that merges a folder into an existing tree.
namespace tree_copy {

// Copies source into destination (created with its parents when missing):
// contents, times and permission bits of files and folders, links followed.
// Goes on after a file that fails and throws OperationError listing every
// failure at the end. Refuses a source that contains the destination.
void copy_tree(const QString& source, const QString& destination);

} // namespace tree_copy
