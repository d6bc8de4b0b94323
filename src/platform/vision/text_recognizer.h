#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace platform {

// One recognised line of text.
struct RecognizedTextLine {
    QString text;
    // The line's box as fractions of the image (0...1), origin at the
    // bottom-left corner, y up.
    QRectF boundingBox;
    double confidence = 0;  // 0...1
};

// What a recognition gives: the lines top to bottom, or the reason it failed.
struct TextRecognitionResult {
    std::vector<RecognizedTextLine> lines;
    std::optional<QString> error;
};

// What to recognise: the languages as locale identifiers ("en-US",
// "zh-Hans", "ja-JP"), and whether text of other languages should be read too.
struct TextRecognitionRequest {
    QStringList recognitionLanguages;
    bool automaticallyDetectsLanguage = false;
};

// On-device text recognition. recognize() runs synchronously on the calling
// thread and may be called from any thread.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    virtual TextRecognitionResult recognize(const QImage& image, const TextRecognitionRequest& request) = 0;

    // The process's recogniser (Tesseract), created on first use.
    static TextRecognizer& shared();
    // Replaces it (tests); not while a recognition runs.
    static void setShared(std::unique_ptr<TextRecognizer> recognizer);
};

}  // namespace platform
