// The network backend against services made up at random over real sockets
// (the fake speech service). Each run draws a kind of service, then each
// connection's behaviour within it: whether it answers, late or at once,
// where it drops or closes at its limit, whether it ends turns on its own or
// as they begin, where it says the speech ended (where it did, early, far
// past the audio, never, as no time, before its last finals, or just before
// the connection is cut), whether its results' times lie within the audio or
// end a little past it, whether its finals carry a status no client knows,
// and whether it confirms a sample now and then with nothing recognised. Some
// runs send more audio than the backend holds for a resend.
//
// The judge reads only the fake's own log and what the owner was told, never
// the backend's account: a sample is heard when a final shown to the owner
// names it (each names the audio it covers), when a final with nothing
// recognised covered it, or when the turn that carried the end of the audio
// gave a final, said where the speech ended and then ended (the rest of that
// turn is a pause the service heard). Every session must end; it ends whole
// only when every sample was heard; a cancellation names at least what was
// not; a well-behaved service's session ends whole; no sentence is shown
// twice; no sample goes more than twice; reconnects stop when the service
// makes no progress; audio let go while the service sits on it is told
// while the session goes on.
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

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <mutex>
#include <random>

using namespace speech;

namespace {

using End = FakeSpeechService::EndDetected;
using Behaviour = FakeSpeechService::Behaviour;

constexpr qint64 kSamplesPerSecond = 16000;
constexpr qint64 kHeldSamples = 30 * kSamplesPerSecond; // what the backend keeps for a resend, by its contract
constexpr qint64 kProgressSamples = kSamplesPerSecond * 3 / 10;
constexpr int kStopTimeoutMs = 1000;

// What the owner saw of one session.
struct Seen {
    std::mutex mutex;
    QStringList finals;
    int stopped = 0;
    int canceled = 0;
    QString canceledText;
    double unheard = 0, audio = 0, lost = 0;
};

enum class Kind { Mixed, Late, Overshooting, ConfirmsASampleAndCloses, SitsOnTheAudio, UnknownStatus };
const char* kindName(Kind k) {
    static const char* names[] = {"mixed", "late", "overshooting", "confirms-a-sample-and-closes", "sits-on-the-audio",
                                  "unknown-status"};
    return names[int(k)];
}

struct Draw {
    std::mt19937& random;
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; }
    qint64 between(qint64 low, qint64 high) { return std::uniform_int_distribution<qint64>(low, high)(random); }
    End end() {
        static const End ends[] = {End::Honest, End::Early, End::Late, End::Absent, End::Malformed, End::WhereTheSpeechEnded};
        return ends[between(0, 5)];
    }
};

// One connection's behaviour in a service of kind `kind`.
Behaviour drawBehaviour(Kind kind, std::size_t index, Draw& d) {
    Behaviour b;
    b.endDetected = d.end();
    switch (kind) {
    case Kind::Mixed:
        if (d.chance(40)) break; // this one answers
        b.deaf = d.chance(15);
        if (d.chance(20)) b.dropAfterBytes = d.between(800, 20000) * 2;
        if (d.chance(15)) b.closeAfterBytes = d.between(800, 20000) * 2;
        if (d.chance(25)) b.endTurnAfterPhrases = int(d.between(1, 3));
        b.endTurnsAtOnce = d.chance(8);
        b.resultsBeyondTheAudio = d.chance(8);
        if (d.chance(20)) b.answerDelayMs = int(d.between(10, 300));
        if (d.chance(10)) b.lastFinalsDelayMs = d.chance(50) ? int(d.between(50, 300)) : 60000;
        b.cutAfterEndDetected = d.chance(8);
        if (d.chance(15)) b.overshootSamples = d.between(1, 3);
        if (d.chance(5)) b.finalStatus = "Unheard-Of";
        if (d.chance(8)) b.noMatchFirstSamples = int(d.between(1, 4));
        break;
    case Kind::Late:
        b.answerDelayMs = int(d.between(0, 150));
        if (index < 2 && d.chance(70)) {
            b.endDetected = End::Honest;
            if (d.chance(50)) b.lastFinalsDelayMs = 60000;
            else b.cutAfterEndDetected = true;
        }
        break;
    case Kind::Overshooting:
        b.overshootSamples = d.between(1, 3);
        break;
    case Kind::ConfirmsASampleAndCloses:
        b.noMatchFirstSamples = int(d.between(1, 3));
        b.closeAfterBytes = d.between(800, 2000) * 2;
        b.deaf = false;
        break;
    case Kind::SitsOnTheAudio:
        b.deaf = index == 0; // takes everything, answers nothing, never closes
        break;
    case Kind::UnknownStatus:
        if (index == 0) b.finalStatus = "Unheard-Of";
        break;
    }
    return b;
}

// A connection that answers all it is sent, in time for the stop's wait:
// what its times or its end of speech say cannot keep a session from ending
// whole.
bool wellBehaved(const Behaviour& b) {
    return !b.deaf && !b.dropAfterBytes && !b.closeAfterBytes && !b.endTurnAfterPhrases && !b.endTurnsAtOnce &&
           !b.resultsBeyondTheAudio && b.answerDelayMs <= 150 && !b.lastFinalsDelayMs && !b.cutAfterEndDetected &&
           b.finalStatus.isEmpty();
}

QString describe(const Behaviour& b) {
    static const char* ends[] = {"honest", "early", "where-speech-ended", "late", "absent", "malformed"};
    QString s = QStringLiteral("end=%1").arg(ends[int(b.endDetected)]);
    if (b.deaf) s += " deaf";
    if (b.dropAfterBytes) s += QStringLiteral(" drop@%1").arg(b.dropAfterBytes);
    if (b.closeAfterBytes) s += QStringLiteral(" close@%1").arg(b.closeAfterBytes);
    if (b.endTurnAfterPhrases) s += QStringLiteral(" own-end/%1").arg(b.endTurnAfterPhrases);
    if (b.endTurnsAtOnce) s += " ends-at-once";
    if (b.resultsBeyondTheAudio) s += " results-beyond";
    if (b.answerDelayMs) s += QStringLiteral(" late%1ms").arg(b.answerDelayMs);
    if (b.lastFinalsDelayMs) s += QStringLiteral(" last-finals-after%1ms").arg(b.lastFinalsDelayMs);
    if (b.cutAfterEndDetected) s += " cut-after-end-of-speech";
    if (b.overshootSamples) s += QStringLiteral(" overshoot%1").arg(b.overshootSamples);
    if (!b.finalStatus.isEmpty()) s += " status=" + QString::fromLatin1(b.finalStatus);
    if (b.noMatchFirstSamples) s += QStringLiteral(" nomatch%1").arg(b.noMatchFirstSamples);
    return s;
}

qint64 sampleAt(const QByteArray& audio, qsizetype at) {
    return at + 1 < audio.size() ? qint64(quint8(audio[at]) | (quint8(audio[at + 1]) << 8)) : -1;
}

// The stream position of each sample of one message of positional audio
// (-1 when it cannot be read).
qint64 positionOfMessage(const QByteArray& audio) {
    if (audio.size() < 4) {
        // One sample: the judge cannot place it alone; it is never the only
        // audio of a message the backend sends but at the very end.
        return -1;
    }
    return positionOfSamples(int(sampleAt(audio, 0)), int(sampleAt(audio, 2)));
}

// The judge: what the fake's log and the owner's finals say was heard.
struct Judgement {
    std::vector<char> heard;          // by sample
    std::vector<int> uploads;         // by sample
    std::vector<std::pair<qint64, qint64>> shown; // the spans of the finals shown
    QStringList unreadable;
    qint64 heardSamples() const { return std::count(heard.begin(), heard.end(), 1); }
};

void mark(std::vector<char>& v, qint64 from, qint64 to) {
    for (qint64 i = qMax<qint64>(0, from); i < qMin<qint64>(to, qint64(v.size())); ++i) v[std::size_t(i)] = 1;
}

Judgement judge(FakeSpeechService& service, const QStringList& finals, qint64 samples) {
    Judgement j;
    j.heard.assign(std::size_t(samples), 0);
    j.uploads.assign(std::size_t(samples), 0);
    // Every final the service sent with text, by its text: where its turn's
    // audio starts and ends (all the turn carried), and its times.
    struct Sent {
        qint64 turnStart, turnEnd, offset, duration;
    };
    std::multimap<QString, Sent> sentFinals;
    for (std::size_t ci = 0; ci < service.connectionCount(); ++ci) {
        const auto& c = service.connection(ci);
        // Where each request's audio starts, and what it carried, from the
        // messages that reached the service (heard or not).
        std::map<QByteArray, std::pair<qint64, qint64>> carried; // request -> [start, end)
        std::map<QByteArray, bool> endedAudio;
        std::map<QByteArray, qint64> unplaced; // a request's first samples, in a piece too short to place
        for (const auto& m : c.messages) {
            if (m.path != "audio") continue;
            const QByteArray id = m.headers.value("x-requestid").toUpper();
            const QByteArray audio = m.body.startsWith("RIFF") ? m.body.mid(44) : m.body;
            if (m.body.isEmpty()) {
                endedAudio[id] = true;
                continue;
            }
            if (audio.isEmpty()) continue;
            qint64 at = positionOfMessage(audio);
            auto found = carried.find(id);
            if (at < 0 && found != carried.end()) at = found->second.second; // a short last piece follows on
            if (at < 0) {
                unplaced[id] += audio.size() / 2;
                continue;
            }
            const qint64 before = found == carried.end() ? unplaced[id] : 0;
            for (qint64 i = -before; i < audio.size() / 2 && at + i < samples; ++i)
                if (at + i >= 0) ++j.uploads[std::size_t(at + i)];
            if (found == carried.end())
                carried[id] = {at - before, at + audio.size() / 2};
            else
                found->second.second = qMax(found->second.second, at + audio.size() / 2);
        }
        // Finals with nothing recognised cover their audio; and the turn
        // that carried the end of the audio, answered after a final and an
        // end of speech, heard all it carried.
        std::map<QByteArray, bool> finalSeen, endOfSpeechSeen;
        for (const auto& m : c.sent) {
            const QByteArray id = m.headers.value("x-requestid").toUpper();
            const auto where = carried.find(id);
            if (where == carried.end()) continue;
            const auto [turnStart, turnEnd] = where->second;
            const QByteArray path = m.path.toLower();
            const QJsonObject body = QJsonDocument::fromJson(m.body).object();
            if (path.endsWith(".phrase")) {
                const QString status = body.value("RecognitionStatus").toString();
                const qint64 offset = qint64(body.value("Offset").toDouble()) / 625;
                const qint64 duration = qint64(body.value("Duration").toDouble()) / 625;
                if (status == "NoMatch")
                    mark(j.heard, turnStart + offset, qMin(turnStart + offset + duration, turnEnd));
                else if (status == "Success")
                    sentFinals.insert({body.value("DisplayText").toString(), Sent{turnStart, turnEnd, offset, duration}});
                if (status == "NoMatch" || status == "Success") finalSeen[id] = true;
            } else if (path == "speech.enddetected") {
                const QJsonValue offset = body.value("Offset");
                if (offset.isDouble() && offset.toDouble() >= 0 && offset.toDouble() == std::floor(offset.toDouble()) &&
                    turnStart + qint64(offset.toDouble()) / 625 <= turnEnd)
                    endOfSpeechSeen[id] = true;
            } else if (path == "turn.end") {
                if (endedAudio[id] && finalSeen[id] && endOfSpeechSeen[id]) mark(j.heard, turnStart, turnEnd);
            }
        }
    }
    // The finals shown: each names its first two samples and its length,
    // and covers what its times say, within what its turn carried.
    static const QRegularExpression name(QStringLiteral("^@(\\d+)\\.(-?\\d+)\\+(\\d+)$"));
    for (const QString& text : finals) {
        const auto match = name.match(text);
        const qint64 at = match.hasMatch() ? positionOfSamples(match.captured(1).toInt(), match.captured(2).toInt()) : -1;
        const auto [from, to] = sentFinals.equal_range(text);
        if (from == to) {
            j.unreadable << text;
            continue;
        }
        // The same audio recognised again names the same sentence: it covers
        // what any of its sendings said.
        for (auto it = from; it != to; ++it) {
            const Sent& s = it->second;
            mark(j.heard, s.turnStart + s.offset, qMin(s.turnStart + s.offset + s.duration, s.turnEnd));
        }
        // Where it starts: its name says, or (one sample at the end of a
        // turn) its time.
        const qint64 start = at >= 0 ? at : from->second.turnStart + from->second.offset;
        j.shown.emplace_back(start, start + match.captured(3).toLongLong());
    }
    return j;
}

// One session against a service drawn from `seed`; what does not hold is
// added to the test's failures. Counts how the sessions ended.
int wholeSessions = 0, canceledSessions = 0;
void runOne(unsigned seed) {
    std::mt19937 random(seed);
    Draw d{random};
    static const Kind kinds[] = {Kind::Mixed, Kind::Mixed, Kind::Mixed, Kind::Late, Kind::Overshooting,
                                 Kind::ConfirmsASampleAndCloses, Kind::SitsOnTheAudio, Kind::UnknownStatus};
    const Kind kind = kinds[d.between(0, 7)];
    FakeSpeechService service;
    ASSERT_TRUE(service.listen());
    service.script.bytesPerPhrase = 6400;
    service.script.partials = 1;
    service.script.phrasesNamedByTheirAudio = true;
    std::vector<Behaviour> behaviours;
    for (std::size_t i = 0; i < 12; ++i) behaviours.push_back(drawBehaviour(kind, i, d));
    service.arrangeConnection = [&behaviours, kind, &d](std::size_t index, FakeSpeechService::Connection& c) {
        while (behaviours.size() <= index) behaviours.push_back(drawBehaviour(kind, behaviours.size(), d));
        c.behaviour = std::make_unique<Behaviour>(behaviours[index]);
    };
    QStringList said;
    for (std::size_t i = 0; i < 6; ++i) said << describe(behaviours[i]);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + kindName(kind) + ": " + said.join(" | ").toStdString() + " | ...");

    NetworkSpeechOptions options = networkSpeechOptionsFor(service);
    options.reconnectDelayMs = 5;
    options.stopTimeoutMs = kStopTimeoutMs;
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

    qint64 samples = 0;
    if (kind == Kind::SitsOnTheAudio) {
        // More than the backend holds, a second at a time, each taken by the
        // service before the next: what the held bound lets go of what the
        // service sits on is told while the session goes on.
        const qint64 seconds = d.between(31, 33);
        for (qint64 s = 0; s < seconds; ++s) {
            stream->write(positionalAudio(samples, int(kSamplesPerSecond)));
            samples += kSamplesPerSecond;
            ASSERT_TRUE(waitUntil([&] { return service.connectionCount() > 0 && service.connection(0).audioTaken >= samples * 2; }, 10000))
                << "the service did not take the audio";
        }
        const double letGo = double(samples - kHeldSamples) / kSamplesPerSecond;
        const bool told = waitUntil([&] {
            std::lock_guard lock(seen.mutex);
            return seen.lost >= letGo - 1e-6;
        }, 5000);
        std::lock_guard lock(seen.mutex);
        EXPECT_TRUE(told) << "the audio let go was not told while the session went on: told " << seen.lost << " s of "
                          << letGo << " s";
    } else {
        // Up to 3 s of audio in 20 ms frames, in bursts with the event loop
        // between; sometimes a last piece that is not a whole millisecond.
        // A service that closes every connection soon gets the audio at a
        // microphone's pace, so that the session meets many of its closes.
        const bool paced = kind == Kind::ConfirmsASampleAndCloses;
        const int bursts = int(paced ? d.between(20, 30) : d.between(1, 15));
        for (int burst = 0; burst < bursts; ++burst) {
            const int frames = int(paced ? 5 : d.between(1, 10));
            for (int f = 0; f < frames; ++f) {
                stream->write(positionalAudio(samples, 320));
                samples += 320;
            }
            runEventLoopFor(int(paced ? 60 : d.between(0, 30)));
        }
        if (d.chance(25)) {
            stream->write(positionalAudio(samples, 8));
            samples += 8;
        }
    }
    if (d.chance(25))
        stream->close();
    else
        recognizer->stopContinuousRecognition();

    const bool ended = waitUntil([&] {
        std::lock_guard lock(seen.mutex);
        return seen.stopped > 0;
    }, 60000);
    runEventLoopFor(20);
    // Let go before the recogniser goes: its engine's end waits for a
    // delivery under way, and a delivery waits for this lock.
    std::unique_lock lock(seen.mutex);
    const std::string events = "finals: " + seen.finals.join(", ").toStdString() + "; canceled: " +
                               seen.canceledText.toStdString() + "; connections: " +
                               std::to_string(service.connectionCount());
    ASSERT_TRUE(ended) << "the session never ended; " << events;
    EXPECT_EQ(seen.stopped, 1) << events;
    EXPECT_LE(seen.canceled, 1) << events;
    ++(seen.canceled ? canceledSessions : wholeSessions);

    const Judgement j = judge(service, seen.finals, samples);
    EXPECT_TRUE(j.unreadable.isEmpty()) << "finals that name no audio: " << j.unreadable.join(", ").toStdString();
    // A session cancelled while audio still came took what came before:
    // what it says is of that.
    const qint64 taken = seen.canceled ? qMin(samples, qint64(std::llround(seen.audio * kSamplesPerSecond))) : samples;
    const qint64 unheard = taken - std::count(j.heard.begin(), j.heard.begin() + taken, 1);
    if (seen.canceled == 0) {
        EXPECT_EQ(unheard, 0) << "ended whole with samples the service never said it heard; " << events;
        EXPECT_EQ(seen.lost, 0) << "whole, yet audio was said lost; " << events;
    } else {
        EXPECT_LE(seen.audio, double(samples) / kSamplesPerSecond + 0.001) << events;
        // The owner is told at least what the service never said it heard,
        // and no more than the audio; the losses told on the way are part
        // of it.
        EXPECT_GE(seen.unheard + 0.001, double(unheard) / kSamplesPerSecond) << events;
        EXPECT_LE(seen.unheard, seen.audio + 0.001) << events;
        EXPECT_LE(seen.lost, seen.unheard + 0.001) << events;
    }
    // A service that answers all it is sent gets a whole session.
    if (kind != Kind::SitsOnTheAudio && service.connectionCount() > 0 && wellBehaved(behaviours[0])) {
        EXPECT_EQ(seen.canceled, 0) << "a service that answered everything, yet the session failed; " << events;
    }

    // No sample goes more than twice.
    for (qint64 i = 0; i < samples; ++i) {
        if (j.uploads[std::size_t(i)] > 2) {
            ADD_FAILURE() << "sample " << i << " went " << j.uploads[std::size_t(i)] << " times; " << events;
            break;
        }
    }
    // Reconnects in a row stop when the service confirms less than 0.3 s
    // between them; a connection closed with nothing waiting (all it took
    // was heard, at least the smallest limit drawn) is not one of them.
    const qint64 heard = j.heardSamples();
    const qint64 bound = 5 * (1 + heard / kProgressSamples) + heard / 800 + 1;
    EXPECT_LE(qint64(service.connectionCount()), bound) << "connections without progress; " << events;

    // No sentence twice: the spans of the finals shown do not overlap.
    auto spans = j.shown;
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        EXPECT_LE(spans[i - 1].second, spans[i].first) << "a sentence shown twice; " << events;

    lock.unlock();
    recognizer.reset();
    SpeechBackend::setCurrent(nullptr);
}

} // namespace

TEST(NetworkSpeechProperty, ServicesMadeUpAtRandomNeverEndWholeWithAudioUnheard) {
    // Among them, services of every kind, and for each way a session could
    // end whole unheard, reconnect without end or keep a loss quiet, seeds
    // that find it.
    std::vector<unsigned> seeds = {1, 2, 3, 4, 6, 8, 10, 19, 23, 33, 35, 40, 54, 63, 94, 98, 120};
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
