#include "api/stream_line_buffer.h"

#include <QList>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

namespace {

// While set, adds up the bytes this thread asks of the allocator. A
// QByteArray that grows past its capacity is allocated anew and what it held
// copied over, so bytes kept and then moved are asked for again.
thread_local qsizetype* allocated = nullptr;

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer its allocator's own hook counts: a malloc put in
// front of the sanitizer's would hide from the leak check where the dynamic
// loader's allocations come from, and every library loaded would read as a
// leak. The sanitizer's realloc always allocates anew, so the hook sees it.
// GCC ships no header declaring it; the runtime has it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
void countAllocation(const volatile void*, size_t size) {
    if (allocated) *allocated += qsizetype(size);
}
void ignoreRelease(const volatile void*) {}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreRelease);
}  // namespace
#else
// Every malloc and realloc of the process passes here on its way to libc's.
extern "C" void* malloc(size_t size) {
    using Malloc = void* (*)(size_t);
    static const Malloc next = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
    if (allocated) *allocated += qsizetype(size);
    return next(size);
}
extern "C" void* realloc(void* memory, size_t size) {
    using Realloc = void* (*)(void*, size_t);
    static const Realloc next = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    if (allocated) *allocated += qsizetype(size);
    return next(memory, size);
}
#endif

namespace {

TEST(StreamLineBufferTest, CutsLinesAndBoundsTheUnfinishedOne) {
    StreamLineBuffer buffer(8);
    buffer.append("ab\r\ncd");
    EXPECT_EQ(buffer.takeLine(), QByteArray("ab\r"));
    EXPECT_EQ(buffer.takeLine(), std::nullopt);
    EXPECT_FALSE(buffer.overflowed());
    buffer.append("ef\n\n");
    EXPECT_EQ(buffer.takeLine(), QByteArray("cdef"));
    EXPECT_EQ(buffer.takeLine(), QByteArray(""));
    EXPECT_EQ(buffer.pending(), 0);
    buffer.append("123456789");
    EXPECT_TRUE(buffer.overflowed());
    buffer.append("\n");
    EXPECT_FALSE(buffer.overflowed());
    buffer.append("rest");
    buffer.clear();
    EXPECT_EQ(buffer.pending(), 0);
    buffer.append("x\n");
    EXPECT_EQ(buffer.takeLine(), QByteArray("x"));
}

// However the stream is cut, each byte is searched for a line feed once and
// copied at most twice (on arrival and into its line): what is kept is not
// searched again, nor moved, when more arrives.
TEST(StreamLineBufferTest, EachByteIsSearchedOnceAndCopiedAtMostTwice) {
    constexpr qsizetype length = 64 * 1024;
    const std::pair<const char*, QByteArray> cases[] = {
        {"one long line", "x"},
        {"short lines", "ab\n"},
        {"lines of a few arrivals", "data: {\"data\":{\"content\":\"piece\"}}\n"},
    };
    for (const auto& [name, repeated] : cases) {
        for (const qsizetype arrival : {qsizetype(1), qsizetype(5), qsizetype(1024), qsizetype(8192)}) {
            SCOPED_TRACE(std::string(name) + ", arrivals of " + std::to_string(arrival));
            QByteArray stream;
            while (stream.size() < length) stream += repeated;
            stream += '\n';
            StreamLineBuffer buffer(2 * length);
            qsizetype taken = 0;
            for (qsizetype sent = 0; sent < stream.size(); sent += arrival) {
                buffer.append(stream.mid(sent, arrival));
                while (auto line = buffer.takeLine()) taken += line->size() + 1;
                ASSERT_FALSE(buffer.overflowed());
            }
            EXPECT_EQ(taken, stream.size());
            EXPECT_LE(buffer.scanned(), stream.size());
            EXPECT_LE(buffer.copied(), 2 * stream.size());
        }
    }
}

// What is kept stays where it was put while more arrives: an unfinished line
// growing to hundreds of KiB, or lines taken as they come, in arrivals small
// enough to be copied into blocks. Appending asks for no more memory than the
// blocks that keep them; a block that grew would be copied whole each time,
// twice the bytes or more.
TEST(StreamLineBufferTest, KeptBytesStayWhereTheyArePutAsMoreArrives) {
    constexpr qsizetype length = 256 * 1024;
    const std::pair<const char*, QByteArray> cases[] = {
        {"one long line", "x"},
        {"short lines", "ab\n"},
    };
    for (const auto& [name, repeated] : cases) {
        for (const qsizetype arrival : {qsizetype(1), qsizetype(7), qsizetype(1000)}) {
            SCOPED_TRACE(std::string(name) + ", arrivals of " + std::to_string(arrival));
            QByteArray piece;
            while (piece.size() < arrival) piece += repeated;
            piece.truncate(arrival);
            StreamLineBuffer buffer(2 * length);
            qsizetype asked = 0, sent = 0, taken = 0;
            while (sent < length) {
                allocated = &asked;
                buffer.append(piece);
                allocated = nullptr;
                sent += arrival;
                while (auto line = buffer.takeLine()) taken += line->size() + 1;
            }
            // Room for the block last begun, and the bookkeeping.
            EXPECT_LE(asked, length + 2 * StreamLineBuffer::defaultBlockSize);
            EXPECT_EQ(taken + buffer.pending(), sent);
        }
    }
}

// Random streams cut at random points, the lines taken now and then, against
// a plain split of the whole stream. Small blocks, so that lines cross them
// and arrivals are both copied and kept as they came.
TEST(StreamLineBufferTest, AgreesWithAPlainSplitWhereverTheStreamIsCut) {
    const char* seedText = std::getenv("TOLKARO_TEST_SEED");
    const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
    std::cout << "seed " << seed << " (replay with TOLKARO_TEST_SEED=" << seed << ")" << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with TOLKARO_TEST_SEED)");
    std::mt19937 random(seed);
    auto below = [&](qsizetype n) { return qsizetype(random() % quint64(n)); };
    // Letters, a carriage return and the bytes of a Chinese character.
    const QByteArray alphabet("ab\r\xe4\xb8\xad");

    for (int round = 0; round < 300; ++round) {
        const qsizetype limit = 1 + below(48);
        QByteArray stream;
        for (qsizetype lines = below(30); lines > 0; --lines) {
            // Mostly short lines, empty ones among them; now and then one
            // longer than the limit.
            const qsizetype size = below(4) == 0 ? below(3 * limit) : below(12);
            for (qsizetype i = 0; i < size; ++i) stream += alphabet[below(alphabet.size())];
            stream += '\n';
        }
        for (qsizetype tail = below(2 * limit); tail > 0; --tail) stream += alphabet[below(alphabet.size())];
        QList<QByteArray> expected = stream.split('\n');
        const QByteArray unfinished = expected.takeLast();

        StreamLineBuffer buffer(limit, 1 + below(64));
        qsizetype fed = 0, taken = 0;
        qsizetype next = 0;  // the next line of `expected` to take
        while (fed < stream.size()) {
            // Arrivals of any size, empty ones too; lines taken after some
            // arrivals only, a few or all of them.
            const qsizetype size = below(3) == 0 ? below(3 * limit) : below(6);
            buffer.append(stream.mid(fed, size));
            fed = std::min(stream.size(), fed + size);
            const qsizetype wanted = below(3) == 0 ? below(3) : stream.size();
            for (qsizetype i = 0; i < wanted; ++i) {
                const bool whole = next < expected.size() && taken + expected[next].size() < fed;
                const std::optional<QByteArray> line = buffer.takeLine();
                ASSERT_EQ(line.has_value(), whole) << "round " << round << ", " << fed << " bytes fed";
                if (!whole) break;
                ASSERT_EQ(*line, expected[next]) << "round " << round << ", line " << next;
                taken += expected[next].size() + 1;
                ++next;
            }
            ASSERT_EQ(buffer.pending(), fed - taken) << "round " << round;
            const bool feedBuffered = next < expected.size() && taken + expected[next].size() < fed;
            ASSERT_EQ(buffer.overflowed(), fed - taken > limit && !feedBuffered) << "round " << round;
        }
        while (auto line = buffer.takeLine()) {
            ASSERT_LT(next, expected.size()) << "round " << round;
            ASSERT_EQ(*line, expected[next]) << "round " << round << ", line " << next;
            ++next;
        }
        EXPECT_EQ(next, expected.size()) << "round " << round;
        EXPECT_EQ(buffer.pending(), unfinished.size()) << "round " << round;
        EXPECT_LE(buffer.scanned(), stream.size()) << "round " << round;
        EXPECT_LE(buffer.copied(), 2 * stream.size()) << "round " << round;
    }
}

}  // namespace
