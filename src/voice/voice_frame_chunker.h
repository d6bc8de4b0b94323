#pragma once

#include <QByteArrayView>
#include <array>
#include <cstddef>
#include <optional>

// Cuts captured audio into frames of exactly 640 bytes (20 ms of 16 kHz,
// 16-bit mono PCM), whatever block sizes the capture delivers: every byte ends
// up in exactly one frame, in order; the start of the next frame is held
// between blocks.
class VoiceFrameChunker {
public:
    static constexpr std::size_t frameSize = 640;

    // Takes bytes from the front of [data, data + remaining) until a frame is
    // complete and returns it; returns nothing once the block is used up. The
    // frame stays valid until the next call. Typical use:
    //   while (auto frame = chunker.next(data, size)) consume(*frame);
    std::optional<QByteArrayView> next(const char*& data, std::size_t& remaining);

    std::size_t bufferedSize() const { return buffered_; }
    QByteArrayView buffered() const { return {buffer_.data(), qsizetype(buffered_)}; }
    void clear() { buffered_ = 0; }

private:
    std::array<char, frameSize> buffer_{};
    std::size_t buffered_ = 0;
};
