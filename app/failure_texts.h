#pragma once

#include "platform/base/operation_error.h"

#include <QString>

// Every failure reason the player can read, in French, in one place. A
// sentence names the archive, entry or file by the name the player knows it
// by and says what to do where something can be done; the full paths and the
// system's own words go to the console only.
namespace failure_texts {

QString french_reason(const platform::base::Failure& failure);

// For the console: the French sentence, then " [détail : …]" with the
// technical detail.
QString console_reason(const platform::base::Failure& failure);

// A failure that is no OperationError: nothing is known of it but its words.
QString unexpected_reason();
QString unexpected_console_reason(const QString& words);

} // namespace failure_texts
