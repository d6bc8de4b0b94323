// The readers of the streamed AI replies, fed as the network feeds them: a
// whole reply of N bytes in small arrivals. Each case reports its complexity
// over N; the readers look at every byte a bounded number of times, so the
// time per reply grows in proportion to N (BigO "N"), not N².
//
// ChatReplyStartingWithBrace: the chat reply "{" followed by an unfinished
//   object, in 1 KiB arrivals: the error-reply check must not decode the
//   whole text at every arrival.
// ChatReplyWithoutMarker: answer text with no marker yet, in 1 KiB arrivals.
// AnswerLineUnfinished: one unfinished line of the answer stream in 16-byte
//   arrivals (StreamLineBuffer).
#include <benchmark/benchmark.h>

#include "ai/chat_stream_reader.h"
#include "api/stream_line_buffer.h"

namespace {

void feedChatReply(benchmark::State& state, const QByteArray& head, char filler) {
    const qsizetype length = state.range(0);
    const QByteArray arrival(1024, filler);
    for (auto _ : state) {
        ChatStreamReader reader;
        benchmark::DoNotOptimize(reader.read(head));
        for (qsizetype sent = head.size(); sent + arrival.size() <= length; sent += arrival.size()) {
            benchmark::DoNotOptimize(reader.read(arrival));
        }
        benchmark::DoNotOptimize(reader.finish());
    }
    state.SetComplexityN(length);
    state.SetBytesProcessed(state.iterations() * length);
}

void ChatReplyStartingWithBrace(benchmark::State& state) { feedChatReply(state, "{\"message\":\"", 'a'); }
void ChatReplyWithoutMarker(benchmark::State& state) { feedChatReply(state, "answer ", 'a'); }

void AnswerLineUnfinished(benchmark::State& state) {
    const qsizetype length = state.range(0);
    const QByteArray arrival(16, 'x');
    for (auto _ : state) {
        StreamLineBuffer buffer(length + 1);
        for (qsizetype sent = 0; sent < length; sent += arrival.size()) {
            buffer.append(arrival);
            benchmark::DoNotOptimize(buffer.takeLine());
            benchmark::DoNotOptimize(buffer.overflowed());
        }
        buffer.append("\n");
        benchmark::DoNotOptimize(buffer.takeLine());
    }
    state.SetComplexityN(length);
    state.SetBytesProcessed(state.iterations() * length);
}

}  // namespace

// Up to just under the 1 MiB the chat reader holds without a marker.
BENCHMARK(ChatReplyStartingWithBrace)->RangeMultiplier(4)->Range(16 << 10, 1000 << 10)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(ChatReplyWithoutMarker)->RangeMultiplier(4)->Range(16 << 10, 1000 << 10)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(AnswerLineUnfinished)->RangeMultiplier(4)->Range(16 << 10, 1 << 20)->Complexity()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
