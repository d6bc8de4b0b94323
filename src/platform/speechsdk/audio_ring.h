#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/eventfd.h>
#include <unistd.h>

namespace speech {

// A byte ring for one writer thread (the audio capture) and one reader thread
// (the network): neither takes a lock or waits for the other. A write that
// does not fit is dropped whole and counted, so a stalled network never holds
// up the capture.
class AudioRing {
public:
    explicit AudioRing(std::size_t capacity) : capacity_(capacity), data_(new char[capacity]) {}

    // Writer side. False (and counted) when there is no room for all of it.
    bool write(const char* data, std::size_t size) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        if (size > capacity_ - (head - tail)) {
            dropped_.fetch_add(size, std::memory_order_relaxed);
            return false;
        }
        const std::size_t at = head % capacity_;
        const std::size_t first = size < capacity_ - at ? size : capacity_ - at;
        std::memcpy(data_.get() + at, data, first);
        if (size > first)
            std::memcpy(data_.get(), data + first, size - first);
        head_.store(head + size, std::memory_order_release);
        return true;
    }

    // Reader side: copies up to `max` bytes out; returns how many.
    std::size_t read(char* out, std::size_t max) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        std::size_t size = head - tail;
        if (size > max)
            size = max;
        const std::size_t at = tail % capacity_;
        const std::size_t first = size < capacity_ - at ? size : capacity_ - at;
        std::memcpy(out, data_.get() + at, first);
        if (size > first)
            std::memcpy(out + first, data_.get(), size - first);
        tail_.store(tail + size, std::memory_order_release);
        return size;
    }

    // Writer side: every byte accepted so far (a dropped write adds none).
    std::size_t written() const { return head_.load(std::memory_order_relaxed); }
    // Reader side: every byte read so far.
    std::size_t taken() const { return tail_.load(std::memory_order_relaxed); }

    std::size_t available() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }
    std::size_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    std::size_t capacity() const { return capacity_; }

private:
    const std::size_t capacity_;
    std::unique_ptr<char[]> data_;
    alignas(64) std::atomic<std::size_t> head_{0}; // total bytes written
    alignas(64) std::atomic<std::size_t> tail_{0}; // total bytes read
    std::atomic<std::size_t> dropped_{0};
};

// Audio on its way from a capture thread to the network thread: the ring, and
// an eventfd the network thread watches. A push takes no lock and allocates
// nothing. The audio goes to the service in messages of 100 ms, so the
// reader is woken when a push completes one (counted over every byte the ring
// accepted) and when the stream ends, not for every frame; the eventfd is
// written only when the reader is not already due to look.
struct AudioFeed {
    static constexpr std::size_t kCapacity = 256 * 1024; // 8 s of 16 kHz 16-bit mono
    static constexpr std::size_t kMessageBytes = 3200;  // 100 ms

    AudioRing ring{kCapacity};
    std::atomic<bool> wakePending{false};
    std::atomic<bool> closed{false};
    const int eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

    AudioFeed() = default;
    AudioFeed(const AudioFeed&) = delete;
    AudioFeed& operator=(const AudioFeed&) = delete;
    ~AudioFeed() {
        if (eventFd >= 0)
            ::close(eventFd);
    }

    // The capture thread; size 0 marks the end of the stream.
    void push(const char* data, std::size_t size) {
        if (size == 0) {
            closed.store(true, std::memory_order_release);
            wake();
            return;
        }
        const std::size_t before = ring.written();
        if (ring.write(data, size) && before / kMessageBytes != (before + size) / kMessageBytes)
            wake();
    }
    void wake() {
        if (!wakePending.exchange(true, std::memory_order_acq_rel) && eventFd >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(eventFd, &one, sizeof one);
        }
    }
    // The reader, when the eventfd fired: re-arms the wake-up before reading
    // so that nothing pushed meanwhile is missed.
    void acknowledgeWake() {
        std::uint64_t value = 0;
        [[maybe_unused]] const ssize_t got = ::read(eventFd, &value, sizeof value);
        wakePending.store(false, std::memory_order_release);
    }
};

} // namespace speech
