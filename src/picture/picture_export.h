#pragma once

#include "platform/appkit/image.h"

#include <QObject>
#include <QString>

#include <functional>

// Saving a picture through the save panel ("png" proposed, other types
// allowed, the extension hidden, folders can be made).
enum class PictureExport {
    cancelled,  // the panel was not closed with OK
    nothing,    // OK, but there was no picture: no file
    saved,      // OK and written
    failed,     // OK, the write failed: no file is left
};

// Opens the panel (proposing `proposedName` reduced to a plain file name when
// it is not empty) and, when it closes, writes the picture and reports with
// the chosen path, while `context` lives.
void exportPicture(const ui::Image& picture, const QString& proposedName, QObject* context,
                   std::function<void(PictureExport outcome, const QString& path)> done);
