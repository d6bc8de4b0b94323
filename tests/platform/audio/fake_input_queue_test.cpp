#include "platform/audio/fake_input_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Whether `done` holds within a minute, looked at without pause.
template <class Done>
bool within(Done done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done())
        if (std::chrono::steady_clock::now() > until) return false;
    return true;
}

}  // namespace

// An engine opens its microphone on a thread of its own, ending the one
// before: a test that waits for the count of queues made uses the new queue
// at once, so last() finds it as soon as it is counted. The maker waits for
// the test to look before it ends that queue and makes the next.
TEST(FakeInputQueueTest, AQueueCountedFromAnotherThreadIsTheLastOne) {
    audio::FakeInputQueueFactory queues;
    constexpr int kQueues = 300;
    std::atomic<int> looked{0};
    std::thread engine([&] {
        std::unique_ptr<audio::AudioInputQueue> microphone;
        for (int i = 1; i <= kQueues; ++i) {
            microphone.reset();
            microphone = queues.newInput(audio::AudioStreamFormat{i, 1}, [](const char*, std::size_t) {}, nullptr);
            microphone->start();
            if (!within([&] { return looked.load() >= i; })) return;
        }
    });
    int found = 0;
    for (int i = 1; i <= kQueues; ++i) {
        if (!within([&] { return queues.created >= i; })) break;
        const audio::FakeInputQueue* last = queues.last();
        if (last && last->format.sampleRate == i) ++found;
        looked = i;
    }
    engine.join();
    EXPECT_EQ(found, kQueues) << "queues counted before last() found them";
}
