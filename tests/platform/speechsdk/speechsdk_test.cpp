/*
 * Runs speech recognizers, a synthesizer and push audio streams against a scripted backend, so no
 * real speech service is involved. The fixture installs that backend as the process-wide current
 * one before a test creates a recognizer or synthesizer, and the test then feeds it through stream
 * writes, directly emitted events or a canned result. Events reach handlers on another thread, so
 * tests wait for the backend to go idle before they read what was recorded. The stream's listener
 * contract is tested without a backend, using real threads.
 */
#include "platform/speechsdk/recognizer.h"
#include "platform/speechsdk/scripted_speech_backend.h"
#include "platform/speechsdk/speech_synthesizer.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace speech;

namespace {

class SpeechLayer : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_shared<ScriptedSpeechBackend>();
        SpeechBackend::setCurrent(backend);
    }
    // The current backend is static state that outlives the fixture, so each test unsets the one
    // it installed.
    void TearDown() override { SpeechBackend::setCurrent(nullptr); }

    std::shared_ptr<ScriptedSpeechBackend> backend;
};

// Collects handler calls along with the thread each one ran on. Only add() takes the mutex; tests
// read the lists without it, which is sound only once the backend is idle and no handler can still
// be appending.
struct Recorded {
    std::mutex mutex;
    QStringList events;
    QList<Qt::HANDLE> threads;
    void add(const QString& e) {
        std::lock_guard lock(mutex);
        events.append(e);
        threads.append(QThread::currentThreadId());
    }
};

} // namespace

TEST_F(SpeechLayer, ScriptFiresByPushedBytesInOrderOnAWorkerThread) {
    auto config = SpeechTranslationConfig::fromAuthorizationToken("tok", "southeastasia");
    ASSERT_TRUE(config);
    config->setSpeechRecognitionLanguage("zh-CN");
    config->addTargetLanguage("en");
    auto stream = std::make_shared<PushAudioInputStream>();
    // The script goes to the next recognizer created, so it must be set before create(). The last
    // argument is a running total of pushed bytes, not a size per step: the first 640-byte frame
    // reaches 640 and fires the partial, the second reaches 1280 and fires the final.
    backend->scriptNextRecognizer({
        ScriptedSpeechBackend::recognizing("你", {{"en", "you"}}, 640),
        ScriptedSpeechBackend::recognized("你好", {{"en", "hello"}}, 1280),
    });
    auto reco = TranslationRecognizer::create(config, AudioConfig::fromStreamInput(stream));
    ASSERT_TRUE(reco);

    Recorded rec;
    reco->addRecognizingEventHandler([&](const RecognitionEventArgs& e) { rec.add("partial " + *e.result->text); });
    reco->addRecognizedEventHandler([&](const RecognitionEventArgs& e) {
        rec.add("final " + *e.result->text + "/" + e.result->translations.first().second.toString());
    });
    reco->startContinuousRecognition();

    const QByteArray frame(640, '\0');
    stream->write(frame);
    // Waiting here pins the order: exactly one event may exist after the first frame, which shows
    // that the final result did not fire early.
    backend->waitUntilIdle();
    EXPECT_EQ(rec.events, QStringList{"partial 你"});
    stream->write(frame);
    backend->waitUntilIdle();
    EXPECT_EQ(rec.events, (QStringList{"partial 你", "final 你好/hello"}));
    for (auto thread : rec.threads)
        EXPECT_NE(thread, QThread::currentThreadId());

    EXPECT_TRUE(backend->log().contains("TranslationRecognizer #0 language=zh-CN audio=stream targets=en"));
    reco->stopContinuousRecognition();
    EXPECT_FALSE(backend->isRunning(0));
}

TEST_F(SpeechLayer, ClosedStreamDropsWritesAndTellsTheReader) {
    auto stream = std::make_shared<PushAudioInputStream>();
    auto reco = SpeechRecognizer::create(SpeechConfig::fromAuthorizationToken("t", "r"),
                                         AudioConfig::fromStreamInput(stream));
    ASSERT_TRUE(reco);
    stream->write(QByteArray(100, 'x'));
    stream->close();
    stream->write(QByteArray(100, 'x'));
    // Only the write before close() counts, so the total is 100 and not 200.
    EXPECT_EQ(stream->bytesWritten(), 100);
    EXPECT_TRUE(stream->isClosed());
    EXPECT_TRUE(backend->log().contains("stream closed #0"));
}

// A recogniser torn down on another thread frees what its listener uses as
// soon as it has removed the listener: a capture thread's call must be over
// by then, and none may start after.
TEST(PushStream, RemovingTheListenerWaitsForItsCallAndNoneFollows) {
    PushAudioInputStream stream;
    std::mutex mutex;
    std::condition_variable changed;
    // All three flags are guarded by the mutex. Once set, release stays true, so a listener call
    // that wrongly came later would be counted instead of hanging the test.
    bool inside = false, release = false, removed = false;
    std::atomic<int> callsAfterRemoval{0};
    stream.setListener([&](const char*, qsizetype) {
        std::unique_lock lock(mutex);
        if (removed) ++callsAfterRemoval;
        inside = true;
        changed.notify_all();
        // The wait gives up the mutex while the listener call stays unfinished, which lets the
        // other threads take the lock and look at the flags in the meantime.
        changed.wait(lock, [&] { return release; });
        inside = false;
    });
    std::thread capture([&] { stream.write(QByteArray(640, 'x')); });
    {
        std::unique_lock lock(mutex);
        // Teardown may start only once the call is under way; otherwise the removal could win the
        // race and have nothing to wait for.
        changed.wait(lock, [&] { return inside; });
    }
    std::thread teardown([&] {
        stream.setListener(nullptr);
        std::lock_guard lock(mutex);
        // Set only after setListener has returned, so a true value means that the removal is
        // complete.
        removed = true;
        EXPECT_FALSE(inside) << "the listener was removed while its call went on";
        changed.notify_all();
    });
    {
        // The removal waits as long as the call goes on.
        std::unique_lock lock(mutex);
        EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return removed; }));
        release = true;
    }
    changed.notify_all();
    capture.join();
    teardown.join();
    // With the listener gone, neither this write nor the close may reach it; a call would find
    // removed set and raise the counter.
    stream.write(QByteArray(640, 'x'));
    stream.close();
    EXPECT_EQ(callsAfterRemoval.load(), 0);

    // A listener may replace itself, and calls from two threads never overlap.
    PushAudioInputStream shared;
    std::atomic<int> concurrent{0}, overlaps{0}, calls{0};
    shared.setListener([&](const char*, qsizetype size) {
        // fetch_add returns the count before the increment, so anything but zero means that
        // another call is still inside the listener.
        if (concurrent.fetch_add(1) != 0) ++overlaps;
        ++calls;
        // Size 0 is the call made on close. Removing the listener from inside its own call must
        // not wait for that call to end, and the callable has to stay alive until it returns,
        // since the next line still uses its captures.
        if (size == 0) shared.setListener(nullptr);
        concurrent.fetch_sub(1);
    });
    std::thread a([&] { for (int i = 0; i < 2000; ++i) shared.write(QByteArray(64, 'a')); });
    std::thread b([&] { for (int i = 0; i < 2000; ++i) shared.write(QByteArray(64, 'b')); });
    a.join();
    b.join();
    shared.close();
    EXPECT_EQ(overlaps.load(), 0);
    // Two threads with 2000 writes each give 4000 calls, and the close adds one more.
    EXPECT_EQ(calls.load(), 4001);
}

TEST_F(SpeechLayer, EachComponentCanBeRefused) {
    struct Case {
        Component component;
        std::function<bool()> make;
    };
    auto stream = AudioConfig::fromStreamInput(std::make_shared<PushAudioInputStream>());
    const std::vector<Case> cases = {
        {Component::SpeechConfig, [] { return SpeechConfig::fromAuthorizationToken("t", "r") != nullptr; }},
        {Component::TranslationConfig,
         [] { return SpeechTranslationConfig::fromAuthorizationToken("t", "r") != nullptr; }},
        {Component::SpeechRecognizer,
         [&] { return SpeechRecognizer::create(SpeechConfig::fromAuthorizationToken("t", "r"), stream) != nullptr; }},
        {Component::TranslationRecognizer,
         [&] {
             return TranslationRecognizer::create(SpeechTranslationConfig::fromAuthorizationToken("t", "r"),
                                                  stream) != nullptr;
         }},
        {Component::Synthesizer,
         [] {
             return SpeechSynthesizer::create(SpeechConfig::fromAuthorizationToken("t", "r"),
                                              AudioConfig::fromDefaultSpeakerOutput()) != nullptr;
         }},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.make());
        backend->setFailing(c.component, true, "no");
        EXPECT_FALSE(c.make());
        // The refusal must be lifted before the next case, because the recognizer and synthesizer
        // cases build their own configurations and would otherwise fail for the wrong reason.
        backend->setFailing(c.component, false);
    }
}

TEST_F(SpeechLayer, NullConfigurationGivesNoRecognizerAndAnError) {
    QString error;
    EXPECT_FALSE(SpeechRecognizer::create(nullptr, AudioConfig::fromDefaultMicrophoneInput(), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(SpeechLayer, TokenRenewalReachesTheEngineAndCancellationCarriesDetails) {
    auto reco = SpeechRecognizer::create(SpeechConfig::fromAuthorizationToken("old", "r"),
                                         AudioConfig::fromDefaultMicrophoneInput());
    ASSERT_TRUE(reco);
    EXPECT_EQ(reco->authorizationToken(), "old");
    reco->setAuthorizationToken("new");
    EXPECT_EQ(reco->authorizationToken(), "new");
    EXPECT_TRUE(backend->log().contains("token #0"));

    Recorded rec;
    // Missing details are recorded as "none", which keeps a cancellation without details distinct
    // from one with an empty text.
    reco->addCanceledEventHandler([&](const RecognitionEventArgs& e) { rec.add(e.errorDetails.value_or("none")); });
    reco->startContinuousRecognition();
    ASSERT_TRUE(backend->emitEvent(0, ScriptedSpeechBackend::canceled(QString("timeout"))));
    ASSERT_TRUE(backend->emitEvent(0, ScriptedSpeechBackend::canceled(std::nullopt)));
    backend->waitUntilIdle();
    EXPECT_EQ(rec.events, (QStringList{"timeout", "none"}));
}

TEST_F(SpeechLayer, SynthesizerReportsTheConfiguredVoiceAndReturnsAudio) {
    auto config = SpeechConfig::fromAuthorizationToken("t", "r");
    config->setSpeechSynthesisLanguage("en-US");
    config->setSpeechSynthesisOutputFormat(SynthesisOutputFormat::Raw16Khz16BitMonoPcm);
    SynthesisResult canned;
    // 16,000 samples a second at 2 bytes each make 32,000 bytes a second, so 3200 bytes match the
    // 0.1 s duration set below.
    canned.audioData = QByteArray(3200, '\0');
    canned.audioDuration = 0.1;
    backend->setSynthesisResult(canned);
    auto synth = SpeechSynthesizer::create(config, AudioConfig::fromDefaultSpeakerOutput());
    ASSERT_TRUE(synth);
    auto result = synth->speakText("hello");
    EXPECT_EQ(result.audioData.size(), 3200);
    // The voice is empty because the configuration sets only a language and a format.
    EXPECT_TRUE(backend->log().contains("Synthesizer voice= language=en-US format=15 audio=speaker"));
    EXPECT_TRUE(backend->log().contains("speak hello"));
}

TEST_F(SpeechLayer, RecognizerDestroyedWhileEventsArePendingDoesNotCrash) {
    auto stream = std::make_shared<PushAudioInputStream>();
    QList<ScriptedSpeechBackend::Step> steps;
    for (int i = 0; i < 50; ++i)
        steps.append(ScriptedSpeechBackend::recognizing(QString::number(i)));
    backend->scriptNextRecognizer(steps);
    auto reco = SpeechRecognizer::create(SpeechConfig::fromAuthorizationToken("t", "r"),
                                         AudioConfig::fromStreamInput(stream));
    int seen = 0;
    reco->addRecognizingEventHandler([&](const RecognitionEventArgs&) { ++seen; });
    reco->startContinuousRecognition();
    // Nothing waits for idle first, so scripted events may still be pending here. The handler
    // writes to seen by reference, so no call may outlast this test's scope.
    reco.reset();
    // The test holds its own reference to the stream, so the object is still valid after the
    // recognizer has gone.
    stream->write(QByteArray(640, '\0')); // the listener is gone with the recognizer
    SUCCEED();
}
