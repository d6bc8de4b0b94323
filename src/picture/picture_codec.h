#pragma once

#include "platform/appkit/image.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The picture texts of the picture history: an image file's bytes in Base64,
// cut into lines of 64 characters separated by a carriage return and a line
// feed. New entries hold PNG bytes (TIFF made the preferences document too
// slow to rewrite); readers decode any image format.

// Base64 of `bytes` in 64-character lines joined by "\r\n".
QString base64Lines(const QByteArray& bytes);
// Lenient reading: every character outside the Base64 alphabet is skipped.
QByteArray decodeLenientBase64(const QString& text);

// The stored text of a picture; none for an empty picture.
std::optional<QString> storedPictureText(const ui::Image& image);
// The picture of a stored text; an empty picture when the text is not Base64
// or its bytes are no image.
ui::Image pictureFromStoredText(const QString& text);

// A proposed file name reduced to a plain name: no folders, no leading dots,
// no control characters; "picture" when nothing is left.
QString plainFileName(const QString& proposed);

// Writes the picture to `path` encoded by the path's extension (PNG for
// ".png", JPEG for ".jpg"/".jpeg", TIFF for ".tif"/".tiff", ...; PNG when the
// extension names no image format). The file is replaced atomically: a failed
// write leaves no partial file. False for an empty picture or a failed write.
bool writePicture(const ui::Image& image, const QString& path);
