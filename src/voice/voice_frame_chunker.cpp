/*
 * Gathers audio blocks of varying size into fixed frames through one reused buffer.
 */
#include "voice/voice_frame_chunker.h"

#include <algorithm>
#include <cstring>

std::optional<QByteArrayView> VoiceFrameChunker::next(const char*& data, std::size_t& remaining) {
    // Reset is delayed until now because the returned view points into this buffer.
    if (buffered_ == frameSize) buffered_ = 0;  // the frame handed out last
    while (remaining > 0) {
        std::size_t take = std::min(frameSize - buffered_, remaining);
        std::memcpy(buffer_.data() + buffered_, data, take);
        buffered_ += take;
        data += take;
        remaining -= take;
        if (buffered_ == frameSize) return QByteArrayView(buffer_.data(), qsizetype(frameSize));
    }
    return std::nullopt;
}
