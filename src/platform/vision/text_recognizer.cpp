#include "platform/vision/text_recognizer.h"

#include "platform/vision/tesseract_text_recognizer.h"

#include <algorithm>
#include <mutex>
#include <numeric>

namespace platform {

namespace {
std::unique_ptr<TextRecognizer>& sharedSlot() {
    static std::unique_ptr<TextRecognizer> slot;
    return slot;
}
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

std::vector<RecognizedTextLine> keepReadableLines(std::vector<RecognizedTextLine> lines) {
    constexpr double kInsideShare = 0.7;  // of a fragment's area within a larger line
    auto readable = [](const RecognizedTextLine& line) {
        if (line.confidence < kMinLineConfidence) return false;
        return std::any_of(line.text.begin(), line.text.end(), [](QChar c) { return c.isLetterOrNumber(); });
    };
    auto area = [](const QRectF& r) { return std::max(0.0, r.width()) * std::max(0.0, r.height()); };
    // Larger lines first: a fragment is judged against the lines kept before it.
    std::vector<size_t> order(lines.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return area(lines[a].boundingBox) > area(lines[b].boundingBox); });
    std::vector<bool> keep(lines.size(), false);
    std::vector<QRectF> kept;
    for (size_t i : order) {
        const RecognizedTextLine& line = lines[i];
        if (!readable(line)) continue;
        const double own = area(line.boundingBox);
        const bool fragment = std::any_of(kept.begin(), kept.end(), [&](const QRectF& larger) {
            return own > 0 && area(larger.intersected(line.boundingBox)) >= kInsideShare * own;
        });
        if (fragment) continue;
        keep[i] = true;
        kept.push_back(line.boundingBox);
    }
    std::vector<RecognizedTextLine> out;
    for (size_t i = 0; i < lines.size(); ++i)
        if (keep[i]) out.push_back(std::move(lines[i]));
    return out;
}

TextRecognizer& TextRecognizer::shared() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<TesseractTextRecognizer>();
    return *slot;
}

void TextRecognizer::setShared(std::unique_ptr<TextRecognizer> recognizer) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(recognizer);
}

}  // namespace platform
