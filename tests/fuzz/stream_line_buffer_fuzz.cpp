// The line buffer given a stream in pieces of the sizes the input chooses:
// the lines it hands out, joined with their line feeds, are the stream up to
// its last line feed, and what it holds is the rest.
#include "api/stream_line_buffer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const qsizetype limit = input.ConsumeIntegralInRange<qsizetype>(0, 64);
    const qsizetype block = input.ConsumeIntegralInRange<qsizetype>(0, 32);
    StreamLineBuffer buffer(limit, block);
    QByteArray given, taken;
    qsizetype total = 0;
    while (input.remaining_bytes() > 0) {
        const auto piece = input.ConsumeRandomLengthString(40);
        given += QByteArray(piece.data(), qsizetype(piece.size()));
        total += qsizetype(piece.size());
        buffer.append(QByteArray(piece.data(), qsizetype(piece.size())));
        const int takes = input.ConsumeIntegralInRange<int>(0, 3);
        for (int i = 0; i < takes; ++i) {
            const auto line = buffer.takeLine();
            if (!line) break;
            if (line->contains('\n')) std::abort();
            taken += *line + '\n';
        }
        const bool over = buffer.overflowed();
        const qsizetype held = given.size() - taken.size();
        if (buffer.pending() != held) std::abort();
        if (over != (held > limit && !given.mid(taken.size()).contains('\n'))) std::abort();
        if (input.ConsumeBool() && input.ConsumeBool() && input.ConsumeBool()) {
            buffer.clear();
            given.clear();
            taken.clear();
        }
    }
    while (const auto line = buffer.takeLine()) taken += *line + '\n';
    const qsizetype lastFeed = given.lastIndexOf('\n');
    if (taken != given.left(lastFeed + 1)) std::abort();
    if (buffer.pending() != given.size() - (lastFeed + 1)) std::abort();
    if (buffer.copied() > 2 * total || buffer.scanned() > total) std::abort();
    return 0;
}
