#pragma once

#include "platform/vision/text_recognizer.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// A recogniser that answers what the test set and counts its calls.
class TestTextRecognizer : public TextRecognizer {
public:
    TextRecognitionResult recognize(const QImage& image, const TextRecognitionRequest& request) override {
        ++calls;
        std::lock_guard lock(mutex);
        lastRequest = request;
        lastImageSize = image.size();
        if (answer) return answer(image, request);
        return result;
    }

    void prepare(const TextRecognitionRequest& request) override {
        std::lock_guard lock(mutex);
        lastPrepared = request;
        preparedOn = std::this_thread::get_id();
        ++preparations;
    }

    std::atomic<int> calls{0};
    // Loads asked for, the last one's request and its thread.
    std::atomic<int> preparations{0};
    TextRecognitionRequest lastPrepared;
    std::thread::id preparedOn;
    TextRecognitionResult result;
    std::function<TextRecognitionResult(const QImage&, const TextRecognitionRequest&)> answer;
    std::mutex mutex;
    TextRecognitionRequest lastRequest;
    QSize lastImageSize;
};

}  // namespace platform
