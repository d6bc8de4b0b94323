/*
 * Feeds VoiceFrameChunker blocks of various sizes and checks that it cuts them into 640-byte
 * frames with the bytes in order. The caller offers a block as a pointer and a remaining count and
 * calls next() until it yields no frame; a tail shorter than a frame stays in the chunker and
 * begins the next one. Another test checks that clear() drops such a tail.
 */
#include "voice/voice_frame_chunker.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <vector>

namespace {

QByteArray counting(std::size_t size, int start) {
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    for (std::size_t i = 0; i < size; ++i) bytes[qsizetype(i)] = char((start + int(i)) & 0x7f);
    return bytes;
}

// For blocks of 400 and 1000 bytes, the first yields no frame and is held. The second gives 240
// bytes to complete a frame, then 640 for another, and its last 120 are left: 2 frames, 120
// buffered.
struct ChunkCase {
    const char* name;
    std::vector<std::size_t> blocks;
    std::size_t frames;
    std::size_t left;
};

class ChunkerTable : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkerTable, EveryByteLandsInOneFrameInOrder) {
    const auto& c = GetParam();
    VoiceFrameChunker chunker;
    QByteArray all, out;
    std::size_t frames = 0;
    for (auto size : c.blocks) {
        // Starting at the bytes fed so far carries the pattern on across blocks, so that all is
        // one unbroken run.
        QByteArray block = counting(size, int(all.size()));
        all += block;
        const char* data = block.constData();
        std::size_t remaining = size;
        while (auto frame = chunker.next(data, remaining)) {
            ASSERT_EQ(frame->size(), 640);
            out += frame->toByteArray();
            ++frames;
        }
        // The chunker takes the whole block even when no frame comes of it: a single byte leaves
        // nothing remaining and one byte buffered.
        EXPECT_EQ(remaining, 0u);
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(chunker.bufferedSize(), c.left);
    EXPECT_EQ(out + chunker.buffered().toByteArray(), all);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ChunkerTable,
    ::testing::Values(ChunkCase{"one_exact", {640}, 1, 0}, ChunkCase{"short_then_full", {300, 640}, 1, 300},
                      ChunkCase{"held_400_then_1000", {400, 1000}, 2, 120}, ChunkCase{"one_byte", {1}, 0, 1},
                      ChunkCase{"639_then_1", {639, 1}, 1, 0}, ChunkCase{"two_frames_at_once", {1280}, 2, 0},
                      ChunkCase{"large_block", {2000}, 3, 80}, ChunkCase{"odd_sizes", {333, 333, 333, 333}, 2, 52},
                      ChunkCase{"empty_block", {0, 640, 0}, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceFrameChunker, ClearDropsThePartialFrame) {
    VoiceFrameChunker chunker;
    QByteArray block = counting(500, 0);
    const char* data = block.constData();
    std::size_t remaining = 500;
    EXPECT_FALSE(chunker.next(data, remaining));
    chunker.clear();
    EXPECT_EQ(chunker.bufferedSize(), 0u);
    // The pattern starts at 9 and not 0, so a frame made of 500 old bytes and 140 new ones would
    // not match.
    QByteArray next = counting(640, 9);
    data = next.constData();
    remaining = 640;
    auto frame = chunker.next(data, remaining);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->toByteArray(), next);
}

}  // namespace
