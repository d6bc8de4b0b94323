#include "screen/screen_translation_model.h"

#include "api/json_reading.h"

#include <QBuffer>
#include <QImageReader>

namespace {

std::int64_t memberInt64(const nlohmann::json& object, const char* member) {
    if (!object.is_object()) return 0;
    const auto it = object.find(member);
    if (it == object.end()) return 0;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
    if (it->is_string()) {
        bool ok = false;
        const qlonglong value = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? value : 0;
    }
    return 0;
}

const nlohmann::json* memberArray(const nlohmann::json& object, const char* member) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(member);
    if (it == object.end() || !it->is_array()) return nullptr;
    return &*it;
}

ScreenTranslationContent readBlock(const nlohmann::json& block) {
    ScreenTranslationContent content;
    content.dst = jsonMemberText(block, "dst");
    content.lineCount = memberInt64(block, "lineCount");
    content.pasteImg = jsonMemberText(block, "pasteImg");
    if (const auto* points = memberArray(block, "points")) {
        for (const auto& point : *points)
            content.points.append({memberInt64(point, "x"), memberInt64(point, "y")});
    }
    content.rect = jsonMemberText(block, "rect");
    content.src = jsonMemberText(block, "src");
    return content;
}

bool isBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

ScreenTranslationModel::ScreenTranslationModel(const nlohmann::json& json) {
    content.clear();
    if (const auto* blocks = memberArray(json, "content")) {
        for (const auto& block : *blocks) content.append(readBlock(block));
    }
    from = jsonMemberText(json, "from");
    pasteImg = jsonMemberText(json, "pasteImg");
    sumDst = jsonMemberText(json, "sumDst");
    sumSrc = jsonMemberText(json, "sumSrc");
    to = jsonMemberText(json, "to");
}

std::optional<QByteArray> decodeStrictBase64(const QString& text) {
    if (text.isEmpty() || text.size() > kTranslatedPictureMaxBase64 || text.size() % 4 != 0) return std::nullopt;
    const QByteArray ascii = text.toLatin1();
    const qsizetype size = ascii.size();
    // '=' only as the last one or two characters.
    qsizetype padding = 0;
    if (ascii.endsWith("==")) padding = 2;
    else if (ascii.endsWith('=')) padding = 1;
    for (qsizetype i = 0; i < size - padding; ++i) {
        if (!isBase64Letter(ascii.at(i))) return std::nullopt;
    }
    auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding |
                                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return *result;
}

std::optional<ui::Image> decodeTranslatedPicture(const QString& pasteImg) {
    const auto bytes = decodeStrictBase64(pasteImg);
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    QByteArray data = *bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > kTranslatedPictureMaxSide ||
        size.height() > kTranslatedPictureMaxSide)
        return std::nullopt;
    // 8,000 x 8,000 at four bytes a pixel, with room for the decoder's own copy.
    reader.setAllocationLimit(512);
    QImage bitmap;
    if (!reader.read(&bitmap) || bitmap.isNull()) return std::nullopt;
    if (bitmap.width() > kTranslatedPictureMaxSide || bitmap.height() > kTranslatedPictureMaxSide)
        return std::nullopt;
    return ui::Image(bitmap);
}
