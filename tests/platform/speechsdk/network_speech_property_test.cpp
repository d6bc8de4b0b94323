// The network backend against services made up at random over real sockets
// (the fake speech service). Each run draws a kind of service, then each
// connection's behaviour within it: whether it answers, late or at once,
// where it drops or closes at its limit, whether it ends turns on its own or
// as they begin (or as the end of the audio goes out), whether its
// recogniser stalls while it still answers the end of the audio, where it
// says the speech ended (where it did, early, far past the audio, never, as
// no time, before its last finals, or just before the connection is cut),
// whether its results' times lie within the audio or end a little past it,
// whether its finals carry a status no client knows, and whether it confirms
// a little of each connection with nothing recognised and closes. Some runs
// send more audio than the backend holds for a resend, answered late or not
// at all; some hold pauses (a room's hum) between the sentences and before
// the end.
//
// The judge knows where its own audio holds sound and where a pause, and
// reads only the fake's own log and what the owner was told, never the
// backend's account: a sample is heard when a final shown to the owner
// names it (each names the audio it covers), or a final with nothing
// recognised covered it. Every session must end; it ends whole only when
// every sample of sound was heard; a cancellation names exactly the sound
// not heard (give or take what only finals with nothing recognised, which
// the backend may have had no turn open for, covered); a well-behaved
// service's session ends whole, a pause or not; no sentence is shown twice;
// no sample goes more than twice; connections stop at a handful a minute;
// sound let go while the service sits on it is told while the session goes
// on, and none is told when the service's late finals cover it.
//
// A fixed list of seeds runs in the suite. By hand:
//   TOLKARO_SPEECH_PROPERTY_SEED=<first seed> TOLKARO_SPEECH_PROPERTY_RUNS=<n>
// runs n services from that seed on. Every run prints its seed.

#include "platform/speechsdk/network_speech_backend.h"
#include "platform/speechsdk/recognizer.h"
#include "support/fake_speech_service.h"
#include "support/session_audio.h"
#include "support/speech_test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <unordered_map>

using namespace speech;

namespace {

using End = FakeSpeechService::EndDetected;
using Behaviour = FakeSpeechService::Behaviour;

constexpr qint64 kSamplesPerSecond = 16000;
constexpr qint64 kHeldSamples = 30 * kSamplesPerSecond; // what the backend keeps for a resend, by its contract
constexpr qint64 kFrameSamples = 320; // 20 ms: the audio is sound or a pause frame by frame
constexpr int kStopTimeoutMs = 1000;

// What the owner saw of one session.
struct Seen {
    std::mutex mutex;
    QStringList finals;
    int stopped = 0;
    int canceled = 0;
    QString canceledText;
    double unheard = 0, audio = 0, lost = 0;

    // What `r` tells its owner, from now on. A final with nothing recognised
    // names no audio: it is no sentence shown.
    void attach(Recognizer& r) {
        r.addRecognizedEventHandler([this](const RecognitionEventArgs& a) {
            std::lock_guard lock(mutex);
            const QString text = a.result ? a.result->text.value_or(QString()) : QString();
            if (!text.isEmpty()) finals << text;
        });
        r.addCanceledEventHandler([this](const RecognitionEventArgs& a) {
            std::lock_guard lock(mutex);
            ++canceled;
            canceledText = a.errorDetails.value_or(QString());
            unheard = a.unheardSeconds;
            audio = a.audioSeconds;
        });
        r.addAudioLostEventHandler([this](const RecognitionEventArgs& a) {
            std::lock_guard lock(mutex);
            lost += a.unheardSeconds;
        });
        r.addSessionStoppedEventHandler([this](const RecognitionEventArgs&) {
            std::lock_guard lock(mutex);
            ++stopped;
        });
    }
};

enum class Kind {
    Mixed,
    Late,
    Overshooting,
    ConfirmsALittleAndCloses,
    SitsOnTheAudio,
    UnknownStatus,
    Stalls,
    EndsTurnsAsTheEndGoesOut,
    AnswersLateAfterTheLetGo,
};
const char* kindName(Kind k) {
    static const char* names[] = {"mixed",         "late",         "overshooting",
                                  "confirms-a-little-and-closes", "sits-on-the-audio", "unknown-status",
                                  "stalls",        "ends-turns-as-the-end-goes-out", "answers-late-after-the-let-go"};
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
    case Kind::ConfirmsALittleAndCloses:
        b.noMatchFirstSamples = int(d.chance(50) ? d.between(1, 3) : d.between(800, 1600));
        b.closeAfterBytes = d.between(800, 10000) * 2;
        b.deaf = false;
        break;
    case Kind::Stalls:
        if (index == 0 || d.chance(50)) {
            b.endDetected = End::Honest;
            b.stallAfterFinals = int(d.between(0, 3));
            b.noMatchAtTheEnd = d.chance(50);
        }
        break;
    case Kind::EndsTurnsAsTheEndGoesOut:
        b.endDetected = d.chance(50) ? End::Honest : d.end();
        if (index == 0 || d.chance(30)) b.endTurnAfterPhrases = int(d.between(1, 3));
        if (d.chance(50)) b.answerDelayMs = int(d.between(100, 400));
        break;
    case Kind::AnswersLateAfterTheLetGo:
        b.endDetected = End::Honest;
        b.answerDelayMs = int(d.between(300, 600));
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
           !b.resultsBeyondTheAudio && b.answerDelayMs <= 600 && !b.lastFinalsDelayMs && !b.cutAfterEndDetected &&
           b.finalStatus.isEmpty() && b.stallAfterFinals < 0;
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
    if (b.stallAfterFinals >= 0) s += QStringLiteral(" stalls-after%1").arg(b.stallAfterFinals);
    if (b.noMatchAtTheEnd) s += " nomatch-at-the-end";
    return s;
}

// The session's audio as the test made it: sound (positional audio, loud)
// or a pause (a hum within +-8, drawn from the position) frame by frame, and
// where each stretch of eight hum samples lies.
struct Generated {
    std::vector<quint16> samples;
    std::vector<char> sound; // by sample
    std::unordered_map<quint64, qint64> humAt;

    static quint16 hum(qint64 at) {
        quint64 x = quint64(at) * 0x9E3779B97F4A7C15ULL;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ULL;
        x ^= x >> 32;
        return quint16(qint16(int(x % 17) - 8));
    }
    static bool isHum(quint16 sample) { return qAbs(int(qint16(sample))) <= 8; }
    // Eight hum samples as one key.
    static quint64 keyOf(const quint16* s) {
        quint64 key = 0;
        for (int i = 0; i < 8; ++i) key = key << 5 | quint64(int(qint16(s[i])) + 8);
        return key;
    }
    QByteArray add(qint64 count, bool isSound) {
        const qint64 from = qint64(samples.size());
        for (qint64 at = from; at < from + count; ++at) {
            samples.push_back(isSound ? positionalSample(at) : hum(at));
            sound.push_back(isSound ? 1 : 0);
        }
        for (qint64 at = qMax<qint64>(0, from - 7); at + 8 <= qint64(samples.size()); ++at)
            if (std::all_of(samples.begin() + at, samples.begin() + at + 8, isHum))
                humAt.emplace(keyOf(&samples[std::size_t(at)]), at);
        QByteArray bytes(count * 2, Qt::Uninitialized);
        for (qint64 i = 0; i < count; ++i) {
            bytes[2 * i] = char(samples[std::size_t(from + i)] & 0xff);
            bytes[2 * i + 1] = char(samples[std::size_t(from + i)] >> 8);
        }
        return bytes;
    }
    // Where `audio` (samples) starts in the session, found from its first
    // samples that can be placed; -1 when none can.
    qint64 locate(const std::vector<quint16>& audio) const {
        const qint64 n = qint64(audio.size());
        for (qint64 o = 0; o + 1 < n && o < 64; ++o) {
            qint64 at = positionOfSamples(audio[std::size_t(o)], audio[std::size_t(o + 1)]);
            if (at < 0 && o + 8 <= n &&
                std::all_of(audio.begin() + o, audio.begin() + o + 8, isHum)) {
                const auto found = humAt.find(keyOf(&audio[std::size_t(o)]));
                at = found == humAt.end() ? -1 : found->second;
            }
            if (at < o || at + (n - o) > qint64(samples.size())) continue;
            if (std::equal(audio.begin() + o, audio.end(), samples.begin() + at)) return at - o;
        }
        return -1;
    }
};

std::vector<quint16> samplesOf(const QByteArray& audio) {
    std::vector<quint16> out(std::size_t(audio.size() / 2));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = quint16(quint8(audio[qsizetype(2 * i)]) | (quint8(audio[qsizetype(2 * i + 1)]) << 8));
    return out;
}

// The judge: what the fake's log and the owner's finals say was heard.
struct Judgement {
    std::vector<char> heard;          // by sample: a final shown covers it
    std::vector<char> heardNoMatch;   // by sample: a final with nothing recognised covers it
    std::vector<int> uploads;         // by sample
    std::vector<std::pair<qint64, qint64>> shown; // the spans of the finals shown
    QStringList unreadable;
};

void mark(std::vector<char>& v, qint64 from, qint64 to) {
    for (qint64 i = qMax<qint64>(0, from); i < qMin<qint64>(to, qint64(v.size())); ++i) v[std::size_t(i)] = 1;
}

Judgement judge(FakeSpeechService& service, const QStringList& finals, const Generated& g, qint64 samples) {
    Judgement j;
    j.heard.assign(std::size_t(samples), 0);
    j.heardNoMatch.assign(std::size_t(samples), 0);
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
        std::map<QByteArray, qint64> unplaced; // a request's first samples, in a piece too short to place
        for (const auto& m : c.messages) {
            if (m.path != "audio") continue;
            const QByteArray id = m.headers.value("x-requestid").toUpper();
            const QByteArray audio = m.body.startsWith("RIFF") ? m.body.mid(44) : m.body;
            if (audio.isEmpty()) continue;
            qint64 at = g.locate(samplesOf(audio));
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
        for (const auto& m : c.sent) {
            const QByteArray id = m.headers.value("x-requestid").toUpper();
            const auto where = carried.find(id);
            if (where == carried.end()) continue;
            const auto [turnStart, turnEnd] = where->second;
            if (!m.path.toLower().endsWith(".phrase")) continue;
            const QJsonObject body = QJsonDocument::fromJson(m.body).object();
            const QString status = body.value("RecognitionStatus").toString();
            const qint64 offset = qint64(body.value("Offset").toDouble()) / 625;
            const qint64 duration = qint64(body.value("Duration").toDouble()) / 625;
            if (status == "NoMatch")
                mark(j.heardNoMatch, turnStart + offset, qMin(turnStart + offset + duration, turnEnd));
            else if (status == "Success")
                sentFinals.insert({body.value("DisplayText").toString(), Sent{turnStart, turnEnd, offset, duration}});
        }
    }
    // The finals shown: each names its first samples and its length, and
    // covers what its times say, within what its turn carried.
    static const QRegularExpression name(QStringLiteral("^@([-0-9.]+)\\+(\\d+)$"));
    for (const QString& text : finals) {
        // A final with nothing recognised (a NoMatch that ends shown
        // partials) shows nothing: its time is the NoMatch's, judged above.
        if (text.isEmpty()) continue;
        const auto match = name.match(text);
        std::vector<quint16> first;
        if (match.hasMatch())
            for (const QString& sample : match.captured(1).split(QLatin1Char('.')))
                if (sample.toInt() >= 0) first.push_back(quint16(sample.toInt()));
        const qint64 at = first.size() >= 2 ? g.locate(first) : -1;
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
        // Where it starts: its name says, or (a sample at the end of a turn)
        // its time.
        const qint64 start = at >= 0 ? at : from->second.turnStart + from->second.offset;
        j.shown.emplace_back(start, start + match.captured(2).toLongLong());
    }
    return j;
}

// One session against a service drawn from `seed`; what does not hold is
// added to the test's failures. Counts how the sessions ended.
int wholeSessions = 0, canceledSessions = 0;
void runOne(unsigned seed) {
    std::mt19937 random(seed);
    Draw d{random};
    static const Kind kinds[] = {Kind::Mixed,        Kind::Mixed,
                                 Kind::Mixed,        Kind::Late,
                                 Kind::Overshooting, Kind::ConfirmsALittleAndCloses,
                                 Kind::SitsOnTheAudio, Kind::UnknownStatus,
                                 Kind::Stalls,       Kind::EndsTurnsAsTheEndGoesOut,
                                 Kind::AnswersLateAfterTheLetGo};
    const Kind kind = kinds[d.between(0, 10)];
    FakeSpeechService service;
    ASSERT_TRUE(service.listen());
    service.script.bytesPerPhrase = 6400;
    service.script.partials = 1;
    service.script.phrasesNamedByTheirAudio = true;
    service.script.silenceIsNoSpeech = true;
    service.script.silenceAmplitude = 8;
    // A service that answers late after the let-go hears its first sentence
    // as one of 30 s or more: its final comes only after the held bound let
    // go the start of it.
    if (kind == Kind::AnswersLateAfterTheLetGo) service.script.bytesPerPhrase = d.between(30200, 31000) * 32;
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
    seen.attach(*recognizer);
    recognizer->startContinuousRecognition();

    QElapsedTimer clock;
    clock.start();
    Generated g;
    qint64 samples = 0;
    // Pauses between the sentences and before the end, or none.
    const int pausePercent = d.chance(50) ? 0 : int(d.between(10, 50));
    if (kind == Kind::SitsOnTheAudio || kind == Kind::AnswersLateAfterTheLetGo) {
        // More than the backend holds, a second at a time, each taken by the
        // service before the next: what the held bound lets go of what the
        // service sits on is told while the session goes on; what it answers
        // late is not.
        const qint64 seconds = d.between(31, 33);
        for (qint64 s = 0; s < seconds; ++s) {
            QByteArray second;
            for (qint64 f = 0; f < kSamplesPerSecond / kFrameSamples; ++f)
                second += g.add(kFrameSamples, !d.chance(pausePercent));
            stream->write(second);
            samples += kSamplesPerSecond;
            ASSERT_TRUE(waitUntil([&] { return service.connectionCount() > 0 && service.connection(0).audioTaken >= samples * 2; }, 10000))
                << "the service did not take the audio";
        }
        if (kind == Kind::SitsOnTheAudio) {
            const qint64 letGo = std::count(g.sound.begin(), g.sound.begin() + (samples - kHeldSamples), 1);
            const bool told = waitUntil([&] {
                std::lock_guard lock(seen.mutex);
                return std::llround(seen.lost * kSamplesPerSecond) >= letGo;
            }, 10000);
            std::lock_guard lock(seen.mutex);
            EXPECT_TRUE(told) << "the sound let go was not told while the session went on: told " << seen.lost
                              << " s of " << double(letGo) / kSamplesPerSecond << " s";
        } else {
            // Its finals come late, all of them.
            waitUntil([&] {
                std::lock_guard lock(seen.mutex);
                return !seen.finals.isEmpty() && seen.finals.size() >= service.phrasesSent();
            }, 5000);
            runEventLoopFor(700);
        }
    } else {
        // Up to 3 s of audio in 20 ms frames, in bursts with the event loop
        // between; sometimes a last piece that is not a whole millisecond.
        // A service that closes every connection soon gets the audio at a
        // microphone's pace, so that the session meets many of its closes;
        // one that ends its turns as the end goes out gets it all at once.
        const bool paced = kind == Kind::ConfirmsALittleAndCloses;
        const bool atOnce = kind == Kind::EndsTurnsAsTheEndGoesOut;
        const int bursts = int(paced ? d.between(20, 30) : atOnce ? 1 : d.between(1, 15));
        for (int burst = 0; burst < bursts; ++burst) {
            const int frames = int(paced ? 5 : atOnce ? d.between(10, 100) : d.between(1, 10));
            for (int f = 0; f < frames; ++f) {
                stream->write(g.add(kFrameSamples, !d.chance(pausePercent)));
                samples += kFrameSamples;
            }
            if (!atOnce) runEventLoopFor(int(paced ? 60 : d.between(0, 30)));
        }
        if (pausePercent > 0 && d.chance(50)) {
            for (int f = int(d.between(10, 100)); f > 0; --f) { // a pause before the end
                stream->write(g.add(kFrameSamples, false));
                samples += kFrameSamples;
            }
        } else if (d.chance(25)) {
            stream->write(g.add(8, true));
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

    const Judgement j = judge(service, seen.finals, g, samples);
    EXPECT_TRUE(j.unreadable.isEmpty()) << "finals that name no audio: " << j.unreadable.join(", ").toStdString();
    // A session cancelled while audio still came took what came before:
    // what it says is of that.
    const qint64 taken = seen.canceled ? qMin(samples, qint64(std::llround(seen.audio * kSamplesPerSecond))) : samples;
    // The sound no final shown covers, and of it what no final with nothing
    // recognised covers either.
    // A pause of less than 0.3 s between sound not heard is part of the
    // speech not heard (the pauses between words), and the owner may be
    // told it with it; up to 0.3 s of sound after what the service last
    // covered is no loss (a final covers its words, not the tail after them).
    constexpr qint64 kSpeechGap = kSamplesPerSecond * 3 / 10;
    constexpr qint64 kEndGrace = kSamplesPerSecond * 3 / 10;
    qint64 unheard = 0, unheardAtAll = 0, unheardWithPauses = 0, lastUnheard = -1, lastHeard = -1;
    for (qint64 i = 0; i < taken; ++i) {
        if (j.heard[std::size_t(i)] || j.heardNoMatch[std::size_t(i)]) lastHeard = i;
        if (!g.sound[std::size_t(i)] || j.heard[std::size_t(i)]) continue;
        ++unheard;
        if (lastUnheard >= 0 && i - lastUnheard - 1 < kSpeechGap) unheardWithPauses += i - lastUnheard - 1;
        ++unheardWithPauses;
        lastUnheard = i;
        if (!j.heardNoMatch[std::size_t(i)]) ++unheardAtAll;
    }
    qint64 unheardAfterTheLast = 0;
    for (qint64 i = lastHeard + 1; i < taken; ++i)
        if (g.sound[std::size_t(i)]) ++unheardAfterTheLast;
    if (seen.canceled == 0) {
        EXPECT_TRUE(unheardAtAll == 0 || (unheardAtAll == unheardAfterTheLast && unheardAtAll <= kEndGrace))
            << "ended whole with sound the service never said it heard (" << unheardAtAll << " samples); " << events;
        EXPECT_EQ(seen.lost, 0) << "whole, yet audio was said lost; " << events;
    } else {
        EXPECT_LE(seen.audio, double(samples) / kSamplesPerSecond + 0.001) << events;
        // The owner is told the sound the service never said it heard, up
        // to the grace at the end, with the pauses between it; the losses
        // told on the way are part of it.
        const qint64 said = std::llround(seen.unheard * kSamplesPerSecond);
        EXPECT_GE(said, unheardAtAll - kEndGrace) << "told less than was not heard; " << events;
        EXPECT_LE(said, unheardWithPauses) << "told more than was not heard; " << events;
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
    // Connections stop at a handful a minute, whatever each confirmed.
    const qint64 bound = 1 + 4 * (1 + clock.elapsed() / 60000);
    EXPECT_LE(qint64(service.connectionCount()), bound) << "connections without end; " << events;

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
    // end whole unheard, reconnect without end, tell a loss its late final
    // takes back or keep a loss quiet, seeds that find it: a stalled
    // recogniser's answer to the end taken for a pause (10, 98), a turn the
    // service ended as the end went out taken for the answer to it (6, 8),
    // sound told lost before its late final (4), connections that confirm a
    // little each and close without end (23, 35).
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

namespace {

// Sessions of audio as a user's machine gives it (SessionAudio: espeak-ng
// sentences over a room's tone, sometimes a fan or a music bed, with clicks,
// breath, dropouts and music between and after them), answered by a
// stand-in for the service that answers as it does, from the audio's truth:
// each sentence's final over its words only, in whole 10 ms, late; silence
// with finals with nothing recognised; sound that is no sentence with
// nothing, or with such a final, as each run draws. Some runs give the
// service a fault that leaves words without their final: a recogniser that
// stops after some finals (on every connection, or on the first alone, so
// that a resend answers what it missed), a turn the service ends on its own
// after which nothing more is recognised, or a first connection that is
// deaf.
//
// The judge reads only its own truth and the finals the owner was shown:
// a sentence is heard when its text was shown. The session ends whole
// exactly when every sentence was heard, with no loss told on the way;
// otherwise it is cancelled once, and the amount it tells is the words no
// final covered, within 20 ms at each edge of a stretch of sound not
// covered (an edge falls inside one of the verdict's frames); where sound that is no speech (a
// click, breath, music, or a bed under everything) lies among them, it may
// be told with them, as a level cannot tell it from speech.
const char* const kSpoken[] = {
    "The meeting starts at nine tomorrow.", "Please send me the report.", "Yes.",
    "We will look at the numbers for this quarter.", "Thank you all for coming today.",
    "Let us take a short break.", "Could you repeat the last point?", "The train was late again this morning.",
};

void runReal(unsigned seed) {
    std::mt19937 random(seed);
    Draw d{random};
    const auto dbfs = [&d](int low, int high) { return double(d.between(low, high)); };
    QStringList drawn;
    SessionAudio audio(seed);
    const double room = dbfs(-70, -52);
    audio.roomTone(room);
    drawn << QStringLiteral("room %1 dBFS").arg(room);
    const double talker = dbfs(-26, -16);
    drawn << QStringLiteral("talker %1").arg(talker);
    bool bed = false;
    if (d.chance(30)) {
        const double fan = dbfs(-52, -44);
        audio.fan(fan);
        bed = true;
        drawn << QStringLiteral("fan %1").arg(fan);
    }
    bool musicBed = false;
    if (d.chance(15)) {
        const double music = dbfs(-30, -24);
        audio.musicBed(music);
        bed = musicBed = true;
        drawn << QStringLiteral("music bed %1").arg(music);
    }
    // Where sound that is no speech lies (bytes of the session).
    std::vector<std::pair<qint64, qint64>> noise;
    const auto here = [&audio] { return qint64(std::llround(audio.seconds() * 16000)) * 2; };
    const bool unwordedAnswered = d.chance(50);
    drawn << (unwordedAnswered ? QStringLiteral("non-speech answered") : QStringLiteral("non-speech unanswered"));
    // Between and around the sentences: what a room and a machine add.
    const auto noises = [&](bool atTheEnd) {
        if (d.chance(20)) {
            audio.dropout();
            drawn << QStringLiteral("dropout");
        }
        if (d.chance(25)) {
            audio.pause(double(d.between(50, 400)) / 1000).click(dbfs(-20, -6));
            noise.emplace_back(here(), here() + 192);
            drawn << QStringLiteral("click");
        }
        if (d.chance(20)) {
            audio.pause(double(d.between(100, 400)) / 1000);
            const qint64 from = here();
            audio.breath(double(d.between(300, 600)) / 1000, dbfs(-46, -36));
            noise.emplace_back(from, here());
            drawn << QStringLiteral("breath");
        }
        // Music the service never answers may be told at the end: only
        // where the service answers it.
        if ((!atTheEnd || unwordedAnswered) && d.chance(12)) {
            const double seconds = double(d.between(20, 80)) / 10;
            audio.pause(0.3);
            const qint64 from = here();
            audio.music(seconds, dbfs(-30, -20));
            noise.emplace_back(from, here());
            drawn << QStringLiteral("music %1 s").arg(seconds);
        }
    };
    audio.pause(double(d.between(300, 1500)) / 1000);
    std::vector<int> order(std::size(kSpoken));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    const int sentences = int(d.between(2, 4));
    for (int i = 0; i < sentences; ++i) {
        if (i > 0) {
            audio.pause(double(d.between(400, 2500)) / 1000);
            noises(false);
            audio.pause(double(d.between(300, 800)) / 1000);
        }
        // Now and then, in a quiet room, a second talker far quieter than
        // the first (and still well above the room: words below the room's
        // own tone no level can tell).
        const bool quieter = i > 0 && !bed && room <= talker - 18 - 25 && d.chance(30);
        if (quieter) drawn << QStringLiteral("a talker 18 dB quieter");
        const double level = quieter ? talker - 18 : talker;
        audio.shift(d.between(0, 15) * 16).say(QString::fromLatin1(kSpoken[order[std::size_t(i)]]), level);
    }
    audio.pause(double(d.between(200, 2000)) / 1000);
    noises(true);
    audio.pause(double(d.between(200, 800)) / 1000);

    // The service, and its fault if any.
    enum class Fault { None, StallsEverywhere, StallsOnTheFirst, EndsItsTurnThenStalls, DeafFirst };
    static const char* faultNames[] = {"none", "stalls on every connection", "stalls on the first connection",
                                       "ends its turn, then recognises nothing", "deaf first connection"};
    const int roll = int(d.between(0, 99));
    const Fault fault = roll < 55 ? Fault::None : roll < 70 ? Fault::StallsEverywhere : roll < 82 ? Fault::StallsOnTheFirst
                        : roll < 94 ? Fault::EndsItsTurnThenStalls : Fault::DeafFirst;
    const int stallAfter = int(d.between(0, sentences - 1));
    drawn << QStringLiteral("fault: %1 (after %2)").arg(QString::fromLatin1(faultNames[int(fault)])).arg(stallAfter);

    FakeSpeechService service;
    ASSERT_TRUE(service.listen());
    const QByteArray bytes = audio.bytes();
    service.script.truthAudio = bytes;
    for (const auto& s : audio.sentences()) service.script.truthSentences.push_back({s.wordsStart, s.wordsEnd, s.text});
    service.script.unworded = unwordedAnswered ? FakeSpeechService::Script::Unworded::NoMatch
                                               : FakeSpeechService::Script::Unworded::Nothing;
    service.arrangeConnection = [&](std::size_t index, FakeSpeechService::Connection& c) {
        auto b = std::make_unique<Behaviour>();
        switch (fault) {
        case Fault::None: break;
        case Fault::StallsEverywhere: b->stallAfterFinals = index == 0 ? stallAfter : 0; break;
        case Fault::StallsOnTheFirst:
            if (index == 0) b->stallAfterFinals = stallAfter;
            break;
        case Fault::EndsItsTurnThenStalls:
            b->endTurnAfterPhrases = qMax(1, stallAfter);
            b->stallAfterFinals = index == 0 ? qMax(1, stallAfter) : 0;
            break;
        case Fault::DeafFirst: b->deaf = index == 0; break;
        }
        c.behaviour = std::move(b);
    };
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + drawn.join(", ").toStdString());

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
    seen.attach(*recognizer);
    recognizer->startContinuousRecognition();
    // 100 ms at a time, ten times as fast as it is spoken.
    for (qint64 at = 0; at < bytes.size(); at += 3200) {
        stream->write(bytes.mid(at, 3200));
        runEventLoopFor(10);
    }
    if (d.chance(25)) stream->close();
    else recognizer->stopContinuousRecognition();
    const bool ended = waitUntil([&] {
        std::lock_guard lock(seen.mutex);
        return seen.stopped > 0;
    }, 60000);
    runEventLoopFor(20);

    std::unique_lock lock(seen.mutex);
    const std::string events = "finals: " + seen.finals.join(" | ").toStdString() + "; canceled: " +
                               seen.canceledText.toStdString() + "; connections: " +
                               std::to_string(service.connectionCount());
    ASSERT_TRUE(ended) << "the session never ended; " << events;
    EXPECT_EQ(seen.stopped, 1) << events;
    EXPECT_LE(seen.canceled, 1) << events;
    // The words no final covers, and where what no final covers begins: the
    // end of the last words heard before the first sentence not heard.
    qint64 unheardWords = 0, uncoveredFrom = -1, heardTo = 0;
    int stretches = 0; // of sound not covered: each edge may be told up to 20 ms off, as it falls in a frame
    for (const auto& s : audio.sentences()) {
        if (seen.finals.contains(s.text)) {
            if (uncoveredFrom < 0) heardTo = s.wordsEnd;
            continue;
        }
        unheardWords += s.wordsEnd - s.wordsStart;
        ++stretches;
        if (uncoveredFrom < 0) uncoveredFrom = heardTo;
    }
    // Sound that is no speech there may be told with the words: a level
    // cannot tell it from speech. With a bed under all of it, all of it.
    qint64 noiseThere = 0;
    if (uncoveredFrom >= 0) {
        if (bed) noiseThere = bytes.size() - uncoveredFrom - unheardWords;
        for (const auto& [from, to] : noise) {
            if (to <= uncoveredFrom) continue;
            ++stretches;
            if (!bed) noiseThere += to - qMax(from, uncoveredFrom);
        }
    }
    const double slack = 0.020 * 2 * qMax(1, stretches);
    for (const QString& shown : seen.finals) EXPECT_EQ(seen.finals.count(shown), 1) << "shown twice: " << events;
    if (unheardWords == 0) {
        ++wholeSessions;
        // Music that goes on after the last sentence and that the service
        // never answers may be told at the end, no more than what follows
        // the last words.
        if (musicBed && !unwordedAnswered && seen.canceled) {
            EXPECT_LE(seen.unheard, double(bytes.size() - audio.afterLastWords()) / 32000 + 0.020)
                << "told more than the music after the last words; " << events;
        } else {
            EXPECT_EQ(seen.canceled, 0) << "every word got its final, yet the session was cancelled (told "
                                        << seen.unheard << " s); " << events;
        }
        EXPECT_EQ(seen.lost, 0) << "every word got its final, yet audio was told lost; " << events;
    } else {
        ++canceledSessions;
        EXPECT_EQ(seen.canceled, 1) << "words went without their final (" << double(unheardWords) / 32000
                                    << " s), yet the session ended whole; " << events;
        // The amount: the words no final covered, within 20 ms at each edge
        // of a stretch of them, and no more than the sound that is no
        // speech among them.
        EXPECT_GE(seen.unheard, double(unheardWords) / 32000 - slack)
            << "told less than the words no final covered (" << double(unheardWords) / 32000 << " s); " << events;
        EXPECT_LE(seen.unheard, double(unheardWords + noiseThere) / 32000 + slack)
            << "told more than the words no final covered (" << double(unheardWords) / 32000 << " s, with "
            << double(noiseThere) / 32000 << " s of sound that is no speech among them); " << events;
    }
    lock.unlock();
    recognizer.reset();
    SpeechBackend::setCurrent(nullptr);
}

} // namespace

TEST(NetworkSpeechProperty, RealAudioEndsWholeExactlyWhenEveryWordGotItsFinal) {
    if (!SessionAudio::canSpeak()) GTEST_SKIP() << "espeak-ng and sox are needed to speak the sessions";
    std::vector<unsigned> seeds;
    for (unsigned s = 1; s <= 16; ++s) seeds.push_back(s);
    const QByteArray first = qgetenv("TOLKARO_SPEECH_PROPERTY_SEED");
    const int runs = qEnvironmentVariableIntValue("TOLKARO_SPEECH_PROPERTY_RUNS");
    if (!first.isEmpty() || runs > 0) {
        seeds.clear();
        const unsigned from = first.isEmpty() ? std::random_device{}() : first.toUInt();
        for (int i = 0; i < qMax(1, runs); ++i) seeds.push_back(from + unsigned(i));
    }
    wholeSessions = canceledSessions = 0;
    int failed = 0;
    for (unsigned seed : seeds) {
        std::cout << "seed " << seed << std::endl;
        runReal(seed);
        if (HasFailure() && failed == 0) {
            failed = 1;
            std::cout << "first failing seed " << seed << std::endl;
        }
    }
    std::cout << wholeSessions << " sessions with every word heard, " << canceledSessions << " with words unheard"
              << std::endl;
}
