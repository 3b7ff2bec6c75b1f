#pragma once

#include <QString>

class QMimeData;

// What something dragged onto the window would select, decided from its data
// alone: one .zip file, one folder, or one web link (a URL or a text).
struct DroppedSource {
    enum class Kind { zip, folder, link, refused };

    Kind kind;
    // The path of the .zip or the folder, the link as it came, or for a
    // refusal the French line that tells the player why.
    QString value;
};

DroppedSource read_dropped_source(const QMimeData& data);
