#pragma once

#include <QString>

#include <stdexcept>

// The one exception type of the platform layers: a plain English sentence that
// names the file, entry or step that failed. Jobs let it travel up to the
// worker's boundary, which shows it to the user.
class OperationError : public std::runtime_error {
public:
    explicit OperationError(const QString& reason) : std::runtime_error(reason.toStdString()) {}

    QString reason() const { return QString::fromStdString(what()); }
};
