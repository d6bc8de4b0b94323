#pragma once

#include "platform/appkit/image.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

// One corner of a text block of a translated picture.
struct SScreenTranslationContentPoints {
    std::int64_t x = 0;
    std::int64_t y = 0;

    bool operator==(const SScreenTranslationContentPoints&) const = default;
};

// One text block of a translated picture, as the image translation reports it.
struct ScreenTranslationContent {
    QString dst;
    std::int64_t lineCount = 0;
    QString pasteImg;  // Base64, kept as received
    QList<SScreenTranslationContentPoints> points;
    QString rect;      // kept as received, never parsed
    QString src;

    bool operator==(const ScreenTranslationContent&) const = default;
};

// The result of one server image translation, read from the "data" object of
// the reply's "result". It cannot fail: a missing key, or a value of another
// type, gives the field's empty default.
class ScreenTranslationModel {
public:
    explicit ScreenTranslationModel(const nlohmann::json& json);

    QList<ScreenTranslationContent> content;
    QString from;
    QString pasteImg;  // the whole translated picture, Base64
    QString sumDst;
    QString sumSrc;
    QString to;
};

// Largest translated picture the client accepts, per side in pixels, and the
// largest Base64 text it decodes (a bigger text cannot hold a sane picture).
inline constexpr int kTranslatedPictureMaxSide = 8000;
inline constexpr qsizetype kTranslatedPictureMaxBase64 = 96 * 1024 * 1024;

// Decodes strict standard Base64 (RFC 4648: alphabet and '=' padding only, no
// line breaks or spaces, length a multiple of four). Nothing when the text is
// empty, too long, or breaks any of these rules.
std::optional<QByteArray> decodeStrictBase64(const QString& text);

// The picture of a "pasteImg" text: strict Base64 of an image file that the
// image decoders read, at most kTranslatedPictureMaxSide pixels per side. The
// size is checked from the file's header before any pixel is decoded.
std::optional<ui::Image> decodeTranslatedPicture(const QString& pasteImg);
