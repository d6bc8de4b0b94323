#include "platform/vision/text_recognizer.h"

#include "platform/vision/tesseract_text_recognizer.h"

#include <mutex>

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
