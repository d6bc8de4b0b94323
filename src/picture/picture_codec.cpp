#include "picture/picture_codec.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSaveFile>

QString base64Lines(const QByteArray& bytes) {
    const QByteArray encoded = bytes.toBase64();
    QString text;
    text.reserve(encoded.size() + encoded.size() / 64 * 2 + 2);
    for (qsizetype at = 0; at < encoded.size(); at += 64) {
        if (at > 0) text += QStringLiteral("\r\n");
        text += QString::fromLatin1(encoded.mid(at, 64));
    }
    return text;
}

QByteArray decodeLenientBase64(const QString& text) {
    QByteArray clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
            u == '=')
            clean.append(char(u));
    }
    return QByteArray::fromBase64(clean);
}

std::optional<QString> storedPictureText(const ui::Image& image) {
    const auto png = image.pngRepresentation();
    if (!png || png->isEmpty()) return std::nullopt;
    return base64Lines(*png);
}

ui::Image pictureFromStoredText(const QString& text) {
    const QByteArray bytes = decodeLenientBase64(text);
    if (bytes.isEmpty()) return {};
    return ui::Image::fromData(bytes).value_or(ui::Image());
}

QString plainFileName(const QString& proposed) {
    QString name = proposed.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    name.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("picture") : name;
}

bool writePicture(const ui::Image& image, const QString& path) {
    if (!image.isValid()) return false;
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format == "jpg") format = "jpeg";
    if (format == "tif") format = "tiff";
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format)) format = "png";
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&file, format);
    if (!writer.write(image.bitmap())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
