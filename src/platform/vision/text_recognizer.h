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
    // The engine's own words, for the log.
    std::optional<QString> error;
    // Set when the failure is language data that is not installed: the
    // engine's name of the language ("jpn") and the package that installs it
    // ("tesseract-ocr-jpn"), so that the user can be told in their language.
    QString missingLanguage;
    QString missingPackage;
};

// The lines worth showing: a line the engine itself doubts (confidence
// below kMinLineConfidence) or that holds no letter or digit is left out,
// and so is a fragment that lies within a line already kept (most of its box
// inside a larger line's box). The order of the kept lines is kept.
constexpr double kMinLineConfidence = 0.4;
std::vector<RecognizedTextLine> keepReadableLines(std::vector<RecognizedTextLine> lines);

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
    // Loads what a recognition of `request` reads with, so that one asked
    // soon after does not wait for it (loading a language set takes up to
    // a second or two). Runs on the calling thread, which must not be the
    // window's, and may be called from any thread. A recognition asked while
    // the load runs waits for that load rather than starting another; what
    // was loaded goes as it would after a recognition, used or not.
    virtual void prepare(const TextRecognitionRequest&) {}

    // The process's recogniser (Tesseract), created on first use.
    static TextRecognizer& shared();
    // Replaces it (tests); not while a recognition runs.
    static void setShared(std::unique_ptr<TextRecognizer> recognizer);
};

}  // namespace platform
