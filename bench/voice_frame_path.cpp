// Cost of one 640-byte frame from the capture callback to the consumer's
// closure, and heap allocations per frame (every malloc), in steady state.
#include "platform/audio/fake_input_queue.h"
#include "platform/audio/level_meter.h"
#include "voice/meeting_audio_capture_manager.h"
#include "voice/vt_recorder_manager.h"
#include "voice/wr_sdk_manager.h"
#include "voice/wr_sdk_meeting_session.h"
#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/scripted_speech_backend.h"

#include <QStandardPaths>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include "counted_allocations.h"

#include <QCoreApplication>

// Every heap allocation of the thread that delivers the frames is counted
// (counted_allocations.h); the frame paths run on it.
using bench::allocations;

namespace {

// Feeds blocks of `blockBytes` through the shared recorder's path; one frame
// leaves for every 640 bytes fed.
void BM_RecorderFramePath(benchmark::State& state) {
    const auto blockBytes = std::size_t(state.range(0));
    audio::FakeInputQueueFactory queues;
    VtRecorderManager manager(queues);
    manager.recorder().start();
    long consumed = 0;
    std::uint64_t checksum = 0;
    manager.setAudioDataSubject([&](QByteArrayView frame) {
        ++consumed;
        checksum += std::uint8_t(frame[0]);
    });
    QByteArray block(qsizetype(blockBytes), 7);
    for (int i = 0; i < 100; ++i) queues.last()->deliver(block);  // warm up
    consumed = 0;
    const long allocationsBefore = allocations.load();
    for (auto _ : state) {
        queues.last()->deliver(block);
        benchmark::DoNotOptimize(checksum);
    }
    const long allocated = allocations.load() - allocationsBefore;
    state.counters["frames"] = double(consumed);
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(consumed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = consumed ? double(allocated) / double(consumed) : 0.0;
    manager.recorder().stop(false);
}
BENCHMARK(BM_RecorderFramePath)->Arg(640)->Arg(1000)->Arg(320)->Arg(4096);

// The same for one side of a meeting, through its proxy's closure.
void BM_MeetingFramePath(benchmark::State& state) {
    const auto blockBytes = std::size_t(state.range(0));
    audio::FakeInputQueueFactory queues;
    queues.level = audio::LevelMeterState{-20.0f, -10.0f};
    MeetingAudioCaptureManager capture(queues);
    long consumed = 0;
    capture.micProxy().setOnData([&](QByteArrayView frame) { consumed += frame.size() == 640; });
    capture.micRecorder().start();
    QByteArray block(qsizetype(blockBytes), 7);
    for (int i = 0; i < 100; ++i) queues.last()->deliver(block);
    consumed = 0;
    const long allocationsBefore = allocations.load();
    for (auto _ : state) queues.last()->deliver(block);
    const long allocated = allocations.load() - allocationsBefore;
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(consumed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = consumed ? double(allocated) / double(consumed) : 0.0;
    capture.stopAll();
}
BENCHMARK(BM_MeetingFramePath)->Arg(640)->Arg(1000);

// One side of a meeting from the capture thread into its channel's push
// stream, as the meeting window wires it: the proxy's closure takes the
// stored session under its lock and writes the frame view without a copy.
void BM_MeetingFrameToPushStream(benchmark::State& state) {
    QStandardPaths::setTestModeEnabled(true);  // the manager reads preferences
    auto backend = std::make_shared<speech::ScriptedSpeechBackend>();
    speech::SpeechBackend::setCurrent(backend);
    const LanguageListModel zh{"Z", "中文", "zh-CN", "zh-Hans"};
    const LanguageListModel en{"Y", "英语", "en-US", "en"};
    auto session = WRSDKMeetingSession::create(zh, en, en, zh, {}, {}, {}, {});
    session->tokenReceived({QStringLiteral("token"), QStringLiteral("area")});
    QThreadPool::globalInstance()->waitForDone();
    WRSDKManager::shared().setMeetingSession(session);

    audio::FakeInputQueueFactory queues;
    MeetingAudioCaptureManager capture(queues);
    long consumed = 0;
    capture.micProxy().setOnData([&consumed](QByteArrayView frame) {
        if (auto current = WRSDKManager::shared().meetingSession()) {
            current->writeAudio(MeetingSide::mine, frame);
            ++consumed;
        }
    });
    capture.micRecorder().start();
    QByteArray block(640, 7);
    for (int i = 0; i < 100; ++i) queues.last()->deliver(block);
    consumed = 0;
    const long allocationsBefore = allocations.load();
    for (auto _ : state) queues.last()->deliver(block);
    const long allocated = allocations.load() - allocationsBefore;
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(consumed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = consumed ? double(allocated) / double(consumed) : 0.0;
    capture.stopAll();
    session->stop();
    WRSDKManager::shared().setMeetingSession(nullptr);
    QThreadPool::globalInstance()->waitForDone();
    speech::SpeechBackend::setCurrent(nullptr);
}
BENCHMARK(BM_MeetingFrameToPushStream);

// The live pages' road (the floating subtitles, speech recognition, the
// interview) from the capture thread into the session's push stream, as the
// pages wire it: the recorder's closure hands the frame to the speech-session
// manager, which writes it into its current stream, where the recogniser's
// listener takes it.
void BM_LivePageFrameToPushStream(benchmark::State& state) {
    QStandardPaths::setTestModeEnabled(true);  // the manager reads preferences
    WRSDKManager manager;
    auto stream = std::make_shared<speech::PushAudioInputStream>();
    long heard = 0;
    stream->setListener([&heard](const char*, qsizetype size) { heard += size; });
    manager.inputStream = stream;

    audio::FakeInputQueueFactory queues;
    VtRecorderManager recorder(queues);
    recorder.recorder().start();
    WRSDKManager* engine = &manager;
    recorder.setAudioDataSubject([engine](QByteArrayView frame) { engine->writeAudio(frame); });
    QByteArray block(640, 7);
    for (int i = 0; i < 100; ++i) queues.last()->deliver(block);
    heard = 0;
    const long allocationsBefore = allocations.load();
    for (auto _ : state) queues.last()->deliver(block);
    const long allocated = allocations.load() - allocationsBefore;
    const double frames = double(heard) / 640.0;
    state.counters["ns_per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = frames > 0 ? double(allocated) / frames : 0.0;
    recorder.recorder().stop(false);
    stream->setListener({});
}
BENCHMARK(BM_LivePageFrameToPushStream);

// What the sound-server capture thread adds per 20 ms block before the
// callback: the level meter over the block.
void BM_LevelMeterPerBlock(benchmark::State& state) {
    QByteArray block(640, 7);
    for (auto _ : state) benchmark::DoNotOptimize(audio::measureLevel(block.constData(), std::size_t(block.size())));
}
BENCHMARK(BM_LevelMeterPerBlock);

}  // namespace

int main(int argc, char** argv) {
    bench::counting = true;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
