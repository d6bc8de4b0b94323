// The network backend against services made up at random, connection by
// connection, over real sockets (the fake speech service): whether each
// connection answers, where it drops or closes at its limit, whether it ends
// turns on its own or as they begin, where it says the speech ended (where
// it did, early, far past the audio, never, or as no time), and whether its
// results' times lie within the audio. Every session must end, and end
// whole only if the service confirmed every byte; no sentence is shown
// twice; the audio goes at most twice; what the owner is told adds up.
//
// A fixed list of seeds runs in the suite. By hand:
//   TOLKARO_SPEECH_PROPERTY_SEED=<first seed> TOLKARO_SPEECH_PROPERTY_RUNS=<n>
// runs n services from that seed on. Every run prints its seed.

#include "platform/speechsdk/network_speech_backend.h"
#include "platform/speechsdk/recognizer.h"
#include "support/fake_speech_service.h"
#include "support/speech_test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <iostream>
#include <mutex>
#include <random>
#include <set>

using namespace speech;

namespace {

using End = FakeSpeechService::EndDetected;

// What the owner saw of one session.
struct Seen {
    std::mutex mutex;
    QStringList finals;
    int stopped = 0;
    int canceled = 0;
    QString canceledText;
    double unheard = 0, audio = 0, lost = 0;
};

// One connection's behaviour, drawn from `random`.
FakeSpeechService::Behaviour drawBehaviour(std::mt19937& random) {
    const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    const auto between = [&](qint64 low, qint64 high) { return std::uniform_int_distribution<qint64>(low, high)(random); };
    FakeSpeechService::Behaviour b;
    b.deaf = chance(15);
    if (chance(20)) b.dropAfterBytes = between(800, 20000) * 2;
    if (chance(15)) b.closeAfterBytes = between(800, 20000) * 2;
    if (chance(25)) b.endTurnAfterPhrases = int(between(1, 3));
    b.endTurnsAtOnce = chance(8);
    static const End ends[] = {End::Honest, End::Early, End::Late, End::Absent, End::Malformed, End::WhereTheSpeechEnded};
    b.endDetected = ends[between(0, 5)];
    b.resultsBeyondTheAudio = chance(10);
    return b;
}

QString describe(const FakeSpeechService::Behaviour& b) {
    static const char* ends[] = {"honest", "early", "where-speech-ended", "late", "absent", "malformed"};
    QString s = QStringLiteral("end=%1").arg(ends[int(b.endDetected)]);
    if (b.deaf) s += " deaf";
    if (b.dropAfterBytes) s += QStringLiteral(" drop@%1").arg(b.dropAfterBytes);
    if (b.closeAfterBytes) s += QStringLiteral(" close@%1").arg(b.closeAfterBytes);
    if (b.endTurnAfterPhrases) s += QStringLiteral(" own-end/%1").arg(b.endTurnAfterPhrases);
    if (b.endTurnsAtOnce) s += " ends-at-once";
    if (b.resultsBeyondTheAudio) s += " results-beyond";
    return s;
}

// One session against a service drawn from `seed`; what does not hold is
// added to the test's failures. Counts how the sessions ended.
int wholeSessions = 0, canceledSessions = 0;
void runOne(unsigned seed) {
    std::mt19937 random(seed);
    FakeSpeechService service;
    ASSERT_TRUE(service.listen());
    service.script.bytesPerPhrase = 6400;
    service.script.partials = 1;
    service.script.phrasesNamedByTheirAudio = true;
    // The first connections misbehave as drawn; from the eighth on the
    // service answers, so that a session can end whole.
    std::vector<FakeSpeechService::Behaviour> behaviours;
    for (int i = 0; i < 7; ++i) behaviours.push_back(drawBehaviour(random));
    service.arrangeConnection = [&behaviours](std::size_t index, FakeSpeechService::Connection& c) {
        c.behaviour = std::make_unique<FakeSpeechService::Behaviour>(
            index < behaviours.size() ? behaviours[index] : FakeSpeechService::Behaviour{});
    };
    QStringList said;
    for (const auto& b : behaviours) said << describe(b);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + said.join(" | ").toStdString());

    NetworkSpeechOptions options = networkSpeechOptionsFor(service);
    options.reconnectDelayMs = 5;
    options.stopTimeoutMs = 400;
    auto backend = std::make_shared<NetworkSpeechBackend>(options);
    SpeechBackend::setCurrent(backend);

    auto stream = std::make_shared<PushAudioInputStream>();
    auto config = SpeechConfig::fromAuthorizationToken("key-1", "westeurope");
    std::shared_ptr<Recognizer> recognizer = SpeechRecognizer::create(config, AudioConfig::fromStreamInput(stream));
    ASSERT_TRUE(recognizer);
    Seen seen;
    recognizer->addRecognizedEventHandler([&](const RecognitionEventArgs& a) {
        std::lock_guard lock(seen.mutex);
        seen.finals << a.result->text.value_or(QString());
    });
    recognizer->addCanceledEventHandler([&](const RecognitionEventArgs& a) {
        std::lock_guard lock(seen.mutex);
        ++seen.canceled;
        seen.canceledText = a.errorDetails.value_or(QString());
        seen.unheard = a.unheardSeconds;
        seen.audio = a.audioSeconds;
    });
    recognizer->addAudioLostEventHandler([&](const RecognitionEventArgs& a) {
        std::lock_guard lock(seen.mutex);
        seen.lost += a.unheardSeconds;
    });
    recognizer->addSessionStoppedEventHandler([&](const RecognitionEventArgs&) {
        std::lock_guard lock(seen.mutex);
        ++seen.stopped;
    });
    recognizer->startContinuousRecognition();

    // Up to 2.5 s of counting audio (the counter does not wrap), in 20 ms
    // frames, in bursts with the event loop between; sometimes a last piece
    // that is not a whole millisecond.
    qint64 samples = 0;
    const int bursts = int(std::uniform_int_distribution<int>(1, 12)(random));
    for (int burst = 0; burst < bursts; ++burst) {
        const int frames = std::uniform_int_distribution<int>(1, 10)(random);
        for (int f = 0; f < frames; ++f) {
            stream->write(countingAudio(samples, 320));
            samples += 320;
        }
        runEventLoopFor(std::uniform_int_distribution<int>(0, 30)(random));
    }
    if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
        stream->write(countingAudio(samples, 8));
        samples += 8;
    }
    if (std::uniform_int_distribution<int>(0, 3)(random) == 0)
        stream->close();
    else
        recognizer->stopContinuousRecognition();

    const bool ended = waitUntil([&] {
        std::lock_guard lock(seen.mutex);
        return seen.stopped > 0;
    }, 30000);
    runEventLoopFor(20);
    // Let go before the recogniser goes: its engine's end waits for a
    // delivery under way, and a delivery waits for this lock.
    std::unique_lock lock(seen.mutex);
    const std::string events = "finals: " + seen.finals.join(", ").toStdString() + "; canceled: " +
                               seen.canceledText.toStdString();
    ASSERT_TRUE(ended) << "the session never ended; " << events;
    EXPECT_EQ(seen.stopped, 1) << events;
    EXPECT_LE(seen.canceled, 1) << events;
    ++(seen.canceled ? canceledSessions : wholeSessions);

    // What the service confirmed, by sample: it named the audio it answered.
    std::set<quint16> confirmed;
    qint64 uploaded = 0;
    for (std::size_t i = 0; i < service.connectionCount(); ++i) {
        const auto& c = service.connection(i);
        uploaded += c.audioTaken;
        for (qsizetype at = 0; at + 1 < c.confirmedAudio.size(); at += 2)
            confirmed.insert(quint16(quint8(c.confirmedAudio[at]) | (quint8(c.confirmedAudio[at + 1]) << 8)));
    }
    const qint64 unconfirmedSamples = samples - qint64(confirmed.size());
    if (seen.canceled == 0) {
        EXPECT_EQ(unconfirmedSamples, 0) << "ended whole with audio the service never confirmed; " << events;
        EXPECT_EQ(seen.lost, 0) << "whole, yet audio was said lost; " << events;
    } else {
        EXPECT_NEAR(seen.audio, double(samples) / 16000, 0.001) << events;
        // The owner is told at least what the service never confirmed, and
        // no more than the audio; the losses told on the way are part of it.
        EXPECT_GE(seen.unheard + 0.001, double(unconfirmedSamples) / 16000) << events;
        EXPECT_LE(seen.unheard, seen.audio + 0.001) << events;
        EXPECT_GT(seen.unheard, 0) << events;
        EXPECT_LE(seen.lost, seen.unheard + 0.001) << events;
    }
    EXPECT_LE(uploaded, 2 * samples * 2) << "the audio went more than twice; " << events;

    // No sentence twice: each names the samples it covers, and no two
    // overlap.
    static const QRegularExpression name(QStringLiteral("^@(\\d+)\\+(\\d+)$"));
    std::vector<std::pair<qint64, qint64>> spans;
    for (const QString& text : seen.finals) {
        const auto match = name.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        spans.emplace_back(match.captured(1).toLongLong(), match.captured(1).toLongLong() + match.captured(2).toLongLong());
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        EXPECT_LE(spans[i - 1].second, spans[i].first) << "a sentence shown twice; " << events;

    lock.unlock();
    recognizer.reset();
    SpeechBackend::setCurrent(nullptr);
}

} // namespace

TEST(NetworkSpeechProperty, ServicesMadeUpAtRandomNeverEndWholeWithAudioUnconfirmed) {
    std::vector<unsigned> seeds = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
    const QByteArray first = qgetenv("TOLKARO_SPEECH_PROPERTY_SEED");
    const int runs = qEnvironmentVariableIntValue("TOLKARO_SPEECH_PROPERTY_RUNS");
    if (!first.isEmpty() || runs > 0) {
        seeds.clear();
        const unsigned from = first.isEmpty() ? std::random_device{}() : first.toUInt();
        for (int i = 0; i < qMax(1, runs); ++i) seeds.push_back(from + unsigned(i));
    }
    int failed = 0;
    for (unsigned seed : seeds) {
        std::cout << "seed " << seed << std::endl;
        runOne(seed);
        if (HasFailure() && failed == 0) {
            failed = 1;
            std::cout << "first failing seed " << seed << std::endl;
        }
    }
    std::cout << wholeSessions << " sessions ended whole, " << canceledSessions << " cancelled" << std::endl;
}
