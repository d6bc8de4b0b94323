// The fake speech service answering as the service does, seen from a plain
// client of the protocol of our own (not the backend the fake serves to
// judge): each sentence's final covers its words only, in whole 10 ms from
// the turn's start, late; silence gets finals with nothing recognised
// (NoMatch; on the translation path Success with no text), at least two in
// 30 s; sound that is no sentence gets what the test chose; a turn sent
// again on a new connection is found in the test's audio; the faults a
// connection can be given still hold; and, with no truth, words are found
// by their level.

#include "support/fake_speech_service.h"
#include "support/session_audio.h"
#include "support/test_tls.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUuid>
#include <QWebSocket>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using Script = FakeSpeechService::Script;
constexpr qint64 kBytesPerSecond = 32000;
constexpr qint64 kTenMsTicks = 100000;
// Bytes of 16-bit audio as the service's ticks of 100 ns (625 a sample).
qint64 ticksOf(qint64 bytes) { return bytes / 2 * 625; }

// A session's audio made here, with its truth: a room's tone throughout
// (about -62 dBFS), sentences (a buzz of harmonics at about -20 dBFS, a short
// rise and fall), and, where asked, sound that is no sentence.
struct Audio {
    std::vector<float> samples;
    std::vector<Script::Sentence> sentences;
    std::mt19937 random{7};
    double at = 0; // seconds

    void ensure(qint64 n) {
        if (qint64(samples.size()) < n) samples.resize(std::size_t(n), 0.0f);
    }
    Audio& pause(double seconds) {
        at += seconds;
        ensure(qint64(at * 16000));
        return *this;
    }
    // Words starting a few samples off the 10 ms grid, as real words do.
    Audio& say(double seconds, const QString& text = {}, int offGrid = 37) {
        const qint64 from = qint64(at * 16000) + offGrid;
        const qint64 n = qint64(seconds * 16000);
        ensure(from + n);
        for (qint64 i = 0; i < n; ++i) {
            const double rise = std::min({1.0, double(i) / 160, double(n - i) / 160});
            const double t = double(i) / 16000;
            double v = 0;
            for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * 140 * h * t) / h;
            samples[std::size_t(from + i)] += float(0.12 * rise * v);
        }
        sentences.push_back({2 * from, 2 * (from + n), text});
        at = double(from + n) / 16000;
        return *this;
    }
    // A click (a few loud samples) or music (chords at about -26 dBFS).
    Audio& click() {
        const qint64 from = qint64(at * 16000);
        ensure(from + 40);
        for (int i = 0; i < 40; ++i) samples[std::size_t(from + i)] += float((i % 2 ? -0.3 : 0.3) * (1 - i / 40.0));
        return pause(0.05);
    }
    Audio& music(double seconds) {
        const qint64 from = qint64(at * 16000);
        const qint64 n = qint64(seconds * 16000);
        ensure(from + n);
        for (qint64 i = 0; i < n; ++i) {
            const double t = double(i) / 16000;
            samples[std::size_t(from + i)] +=
                float(0.03 * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277 * t) + std::sin(2 * M_PI * 330 * t)));
        }
        return pause(seconds);
    }
    QByteArray bytes() {
        std::normal_distribution<float> room(0.0f, 0.0008f);
        QByteArray out(qsizetype(samples.size() * 2), Qt::Uninitialized);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const int v = int(std::lround(std::clamp(samples[i] + room(random), -1.0f, 1.0f) * 32767));
            out[qsizetype(2 * i)] = char(v & 0xff);
            out[qsizetype(2 * i + 1)] = char((v >> 8) & 0xff);
        }
        return out;
    }
};

// A client of the protocol: turns of audio, and what came back, with how
// much of its turn's audio it had sent when each message came.
class Client {
public:
    struct Received {
        QByteArray path;
        QJsonObject body;
        qint64 sentWhenItCame = 0;
        qint64 msAfterThatWasSent = 0; // since the audio that made it due went
        QByteArray requestId;
    };

    Client(FakeSpeechService& service, const QString& kind) : service_(service) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificate(TestTls::shared().caCertificate());
        socket_.setSslConfiguration(ssl);
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) { onText(text); });
        const QString path = kind == QLatin1String("translation")
                                 ? QStringLiteral("/speech/translation/cognitiveservices/v1?from=zh-CN&to=en")
                                 : QStringLiteral("/speech/recognition/conversation/cognitiveservices/v1?language=zh-CN");
        QNetworkRequest request(QUrl(QStringLiteral("wss://%1%2").arg(service.host(), path)));
        request.setRawHeader("Ocp-Apim-Subscription-Key", "key-1");
        const std::size_t before = service.connectionCount();
        socket_.open(request);
        opened_ = waitUntil([&] { return socket_.state() == QAbstractSocket::ConnectedState; }, 10000) &&
                  waitUntil([&] { return service.connectionCount() > before; }, 10000);
        index_ = service.connectionCount() - 1;
    }
    bool opened() const { return opened_; }
    FakeSpeechService::Connection& connection() { return service_.connection(index_); }

    // A turn of `audio`, sent 100 ms a message, each taken by the service
    // before the next goes; then the end of the audio, unless asked not to.
    void turn(const QByteArray& audio, bool end = true) {
        requestId_ = QUuid::createUuid().toString(QUuid::Id128).toUpper().toLatin1();
        sent_ = 0;
        sentAt_.clear();
        const qint64 takenBefore = connection().audioTaken;
        QByteArray riff("RIFF", 4);
        riff.append(QByteArray(40, '\0'));
        for (qint64 at = 0; at < audio.size(); at += 3200) {
            const QByteArray piece = audio.mid(at, 3200);
            send(at == 0 ? riff + piece : piece, at == 0);
            sent_ += piece.size();
            sentAt_.push_back(clock_.isValid() ? clock_.elapsed() : (clock_.start(), 0));
            waitUntil([&] { return connection().audioTaken >= takenBefore + sent_ || connection().closed; }, 10000);
        }
        if (end) this->end();
    }
    void end() { send(QByteArray(), false); }
    bool waitForTurnEnd(int timeoutMs = 15000) {
        return waitUntil([&] { return turnEnds() > 0 || connection().closed; }, timeoutMs);
    }
    int turnEnds() const {
        int n = 0;
        for (const auto& r : received) n += r.path == "turn.end";
        return n;
    }
    QList<Received> withPath(const QByteArray& path) const {
        QList<Received> out;
        for (const auto& r : received)
            if (r.path == path) out << r;
        return out;
    }
    QList<Received> received;
    // For finals: the message's arrival against when the turn's audio up to
    // `dueAtBytes` went.
    qint64 msSinceSent(const Received& r, qint64 dueAtBytes) const {
        const std::size_t piece = std::size_t(std::max<qint64>(0, (dueAtBytes - 1) / 3200));
        if (piece >= sentAt_.size()) return -1;
        return r.msAfterThatWasSent - sentAt_[piece];
    }

private:
    void send(const QByteArray& body, bool first) {
        QByteArray headers = "Path: audio\r\nX-RequestId: " + requestId_ + "\r\nX-Timestamp: 2026-01-01T00:00:00.000Z\r\n";
        if (first) headers += "Content-Type: audio/x-wav\r\n";
        QByteArray frame;
        frame.append(char((headers.size() >> 8) & 0xff));
        frame.append(char(headers.size() & 0xff));
        frame.append(headers);
        frame.append(body);
        socket_.sendBinaryMessage(frame);
        socket_.flush();
    }
    void onText(const QString& text) {
        const QByteArray frame = text.toUtf8();
        const int split = frame.indexOf("\r\n\r\n");
        Received r;
        for (const QByteArray& line : frame.left(split).split('\n')) {
            const QByteArray t = line.trimmed();
            if (t.toLower().startsWith("path:")) r.path = t.mid(5).trimmed().toLower();
            if (t.toLower().startsWith("x-requestid:")) r.requestId = t.mid(12).trimmed();
        }
        r.body = QJsonDocument::fromJson(frame.mid(split + 4)).object();
        r.sentWhenItCame = sent_;
        r.msAfterThatWasSent = clock_.isValid() ? clock_.elapsed() : 0;
        received << r;
    }

    FakeSpeechService& service_;
    QWebSocket socket_;
    bool opened_ = false;
    std::size_t index_ = 0;
    QByteArray requestId_;
    qint64 sent_ = 0;
    std::vector<qint64> sentAt_;
    QElapsedTimer clock_;
};

qint64 offsetOf(const Client::Received& r) {
    const QJsonObject b = r.body.contains("SpeechPhrase") ? r.body.value("SpeechPhrase").toObject() : r.body;
    return qint64(b.value("Offset").toDouble());
}
qint64 durationOf(const Client::Received& r) { return qint64(r.body.value("Duration").toDouble()); }
QString statusOf(const Client::Received& r) { return r.body.value("RecognitionStatus").toString(); }
QString textOf(const Client::Received& r) {
    return r.body.contains("DisplayText") ? r.body.value("DisplayText").toString() : r.body.value("Text").toString();
}
bool hasText(const Client::Received& r) { return statusOf(r) == QLatin1String("Success") && !textOf(r).isEmpty(); }

void answerFromTruth(FakeSpeechService& service, Audio& audio, const QByteArray& bytes) {
    service.script.truthAudio = bytes;
    service.script.truthSentences = audio.sentences;
}

// A final's span against the words, both in ticks of the turn: whole 10 ms,
// the words within it, less than 10 ms of anything else on either side.
void expectCoversTheWords(const Client::Received& f, qint64 wordsStart, qint64 wordsEnd, const std::string& what) {
    const qint64 offset = offsetOf(f), end = offsetOf(f) + durationOf(f);
    EXPECT_EQ(offset % kTenMsTicks, 0) << what;
    EXPECT_EQ(durationOf(f) % kTenMsTicks, 0) << what;
    EXPECT_LE(offset, wordsStart) << what;
    EXPECT_GT(offset + kTenMsTicks, wordsStart) << what;
    EXPECT_GE(end, wordsEnd) << what;
    EXPECT_LT(end, wordsEnd + kTenMsTicks) << what;
}

} // namespace

TEST(FakeSpeechServiceAsTheService, EachFinalCoversItsSentencesWordsInWhole10msLateWithPartialsAndTheEndAnswered) {
    FakeSpeechService service;
    ASSERT_TRUE(service.listen());
    Audio audio;
    audio.pause(0.6).say(1.3, QStringLiteral("第一句。")).pause(1.2).say(0.9, QStringLiteral("Second one."), 113).pause(0.8);
    const QByteArray bytes = audio.bytes();
    answerFromTruth(service, audio, bytes);

    Client client(service, QStringLiteral("recognition"));
    ASSERT_TRUE(client.opened());
    client.turn(bytes);
    ASSERT_TRUE(client.waitForTurnEnd());

    QList<Client::Received> finals = client.withPath("speech.phrase");
    ASSERT_EQ(finals.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const auto& s = audio.sentences[std::size_t(i)];
        const std::string what = "sentence " + std::to_string(i);
        EXPECT_EQ(statusOf(finals[i]), QStringLiteral("Success")) << what;
        EXPECT_EQ(textOf(finals[i]), s.text) << what;
        expectCoversTheWords(finals[i], ticksOf(s.wordsStart), ticksOf(s.wordsEnd), what);
        // Late: once half a second followed the words, and 0.3 s after.
        EXPECT_GE(finals[i].sentWhenItCame, s.wordsEnd + kBytesPerSecond / 2) << what;
        EXPECT_GE(client.msSinceSent(finals[i], s.wordsEnd + kBytesPerSecond / 2), 300) << what;
    }
    // The last final at the end of the audio, though less than half a
    // second followed it.
    EXPECT_EQ(finals[1].sentWhenItCame, bytes.size());
    // Partials while each sentence goes on, before its final, over its words.
    int partialsBefore[2] = {0, 0};
    int at = 0;
    for (const auto& r : client.received) {
        if (r.path == "speech.phrase") ++at;
        if (r.path == "speech.hypothesis" && at < 2) {
            ++partialsBefore[at];
            EXPECT_TRUE(audio.sentences[std::size_t(at)].text.startsWith(textOf(r)));
            EXPECT_EQ(offsetOf(r), offsetOf(finals[at]));
        }
    }
    EXPECT_EQ(partialsBefore[0], 2);
    EXPECT_EQ(partialsBefore[1], 2);
    // The end: where the speech ended, then the turn's end, last.
    ASSERT_GE(client.received.size(), 2);
    EXPECT_EQ(client.received.back().path, "turn.end");
    EXPECT_EQ(client.received[client.received.size() - 2].path, "speech.enddetected");
    // No answer to the pauses: less than the silence a service answers.
    for (const auto& f : finals) EXPECT_TRUE(hasText(f));
}

// Thirty seconds of a room's tone: finals with nothing recognised that carry
// the silence's time, at least two; on the translation path results of no
// text instead. Nothing recognised never comes as words.
TEST(FakeSpeechServiceAsTheService, SilenceIsAnsweredAsEachPathAnswersIt) {
    for (const QString& kind : {QStringLiteral("recognition"), QStringLiteral("translation")}) {
        SCOPED_TRACE(kind.toStdString());
        FakeSpeechService service;
        ASSERT_TRUE(service.listen());
        Audio audio;
        audio.pause(0.5).say(1.0, QStringLiteral("Hello.")).pause(30.0);
        const QByteArray bytes = audio.bytes();
        answerFromTruth(service, audio, bytes);
        Client client(service, kind);
        ASSERT_TRUE(client.opened());
        client.turn(bytes);
        ASSERT_TRUE(client.waitForTurnEnd());

        const bool translation = kind == QLatin1String("translation");
        const QList<Client::Received> finals = client.withPath(translation ? "translation.phrase" : "speech.phrase");
        ASSERT_FALSE(finals.isEmpty());
        EXPECT_TRUE(hasText(finals.front()));
        const qint64 wordsEnd = ticksOf(audio.sentences.front().wordsEnd);
        int nothing = 0;
        qint64 reached = offsetOf(finals.front()) + durationOf(finals.front());
        for (int i = 1; i < finals.size(); ++i) {
            const auto& f = finals[i];
            if (translation) {
                EXPECT_EQ(statusOf(f), QStringLiteral("Success"));
                EXPECT_EQ(textOf(f), QString());
                for (const auto& t : f.body.value("Translation").toObject().value("Translations").toArray())
                    EXPECT_EQ(t.toObject().value("Text").toString(), QString());
            } else {
                EXPECT_EQ(statusOf(f), QStringLiteral("NoMatch"));
                EXPECT_FALSE(f.body.contains("DisplayText"));
            }
            // Over the silence after the words, one after the other, in 10 ms.
            EXPECT_GE(offsetOf(f), wordsEnd);
            EXPECT_GE(offsetOf(f), reached);
            EXPECT_GT(durationOf(f), 0);
            EXPECT_EQ(offsetOf(f) % kTenMsTicks, 0);
            EXPECT_EQ(durationOf(f) % kTenMsTicks, 0);
            EXPECT_LE(offsetOf(f) + durationOf(f), ticksOf(bytes.size()));
            reached = offsetOf(f) + durationOf(f);
            ++nothing;
        }
        EXPECT_GE(nothing, 2);
        EXPECT_TRUE(client.withPath("speech.phrase").isEmpty() || !translation);
    }
}

// Sound that is no sentence (music after the last words, a click between
// two sentences): the documentation does not say, so the test chooses, and
// either way the finals with words stay where the words are.
TEST(FakeSpeechServiceAsTheService, SoundThatIsNoSentenceGetsWhatTheTestChose) {
    struct Case {
        Script::Unworded unworded;
        const char* kind;
    };
    for (const Case& k : {Case{Script::Unworded::Nothing, "recognition"}, Case{Script::Unworded::NoMatch, "recognition"},
                          Case{Script::Unworded::Nothing, "translation"}, Case{Script::Unworded::NoMatch, "translation"}}) {
        const bool answered = k.unworded == Script::Unworded::NoMatch;
        const bool translation = QByteArray(k.kind) == "translation";
        SCOPED_TRACE(std::string(k.kind) + (answered ? ", no match" : ", nothing"));
        FakeSpeechService service;
        ASSERT_TRUE(service.listen());
        service.script.unworded = k.unworded;
        Audio audio;
        audio.pause(0.4).say(1.0, QStringLiteral("One.")).pause(0.7);
        const qint64 clickAt = qint64(audio.at * 16000) * 2;
        audio.click().pause(0.7).say(1.0, QStringLiteral("Two.")).pause(0.3);
        const qint64 musicAt = qint64(audio.at * 16000) * 2;
        audio.music(3.0);
        const QByteArray bytes = audio.bytes();
        answerFromTruth(service, audio, bytes);
        Client client(service, QString::fromLatin1(k.kind));
        ASSERT_TRUE(client.opened());
        client.turn(bytes);
        ASSERT_TRUE(client.waitForTurnEnd());

        const auto finals = client.withPath(translation ? "translation.phrase" : "speech.phrase");
        QList<Client::Received> words, nothing;
        for (const auto& f : finals) (hasText(f) ? words : nothing) << f;
        ASSERT_EQ(words.size(), 2);
        for (int i = 0; i < 2; ++i)
            expectCoversTheWords(words[i], ticksOf(audio.sentences[std::size_t(i)].wordsStart),
                                 ticksOf(audio.sentences[std::size_t(i)].wordsEnd), "words " + std::to_string(i));
        if (!answered) {
            EXPECT_TRUE(nothing.isEmpty());
            continue;
        }
        // One over the click, between the sentences, one over the music to
        // the end of the audio.
        ASSERT_EQ(nothing.size(), 2);
        for (const auto& f : nothing) {
            EXPECT_EQ(statusOf(f), translation ? QStringLiteral("Success") : QStringLiteral("NoMatch"));
            EXPECT_EQ(offsetOf(f) % kTenMsTicks, 0);
            EXPECT_EQ(durationOf(f) % kTenMsTicks, 0);
        }
        EXPECT_LE(offsetOf(nothing[0]), ticksOf(clickAt));
        EXPECT_GE(offsetOf(nothing[0]) + durationOf(nothing[0]), ticksOf(clickAt + 80));
        EXPECT_LE(offsetOf(nothing[0]) + durationOf(nothing[0]), ticksOf(audio.sentences[1].wordsStart));
        EXPECT_GE(offsetOf(nothing[0]), ticksOf(audio.sentences[0].wordsEnd));
        EXPECT_LE(offsetOf(nothing[1]), ticksOf(musicAt));
        EXPECT_GE(offsetOf(nothing[1]), ticksOf(audio.sentences[1].wordsEnd));
        // To the end of the audio, in whole 10 ms.
        EXPECT_GE(offsetOf(nothing[1]) + durationOf(nothing[1]), ticksOf(bytes.size()));
        EXPECT_LT(offsetOf(nothing[1]) + durationOf(nothing[1]), ticksOf(bytes.size()) + kTenMsTicks);
    }
}

// A turn sent again on a new connection is found in the session's audio by
// its first audio: its times count from its own start, and a sentence it
// carries only the end of gets no final. A turn whose audio is not in the
// session gets no answer to it, and its end is still answered.
TEST(FakeSpeechServiceAsTheService, ATurnIsFoundInTheSessionWhereverItStarts) {
    Audio audio;
    audio.pause(0.5).say(1.0, QStringLiteral("One.")).pause(0.8).say(1.2, QStringLiteral("Two.")).pause(0.9)
        .say(0.8, QStringLiteral("Three.")).pause(0.7);
    const QByteArray bytes = audio.bytes();
    const auto& s = audio.sentences;
    struct Case {
        const char* name;
        qint64 from;
        QStringList expected;
    };
    const Case cases[] = {
        {"from the end of the first final", (s[0].wordsEnd + 319) / 320 * 320, {"Two.", "Three."}},
        {"from a sample inside the pause", s[1].wordsEnd + 2 * 1001, {"Three."}},
        {"from inside the second sentence", s[1].wordsStart + 2 * 4000, {"Three."}},
        {"audio that is not the session's", -1, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeSpeechService service;
        ASSERT_TRUE(service.listen());
        answerFromTruth(service, audio, bytes);
        // The first connection took the start and went.
        {
            Client first(service, QStringLiteral("recognition"));
            ASSERT_TRUE(first.opened());
            first.turn(bytes.left(k.from > 0 ? k.from : 6400), false);
        }
        Client client(service, QStringLiteral("recognition"));
        ASSERT_TRUE(client.opened());
        QByteArray turn = k.from >= 0 ? bytes.mid(k.from) : QByteArray();
        if (k.from < 0) {
            Audio other;
            other.random.seed(99);
            other.pause(0.3).say(1.0).pause(0.8);
            turn = other.bytes();
        }
        client.turn(turn);
        ASSERT_TRUE(client.waitForTurnEnd());
        QStringList texts;
        for (const auto& f : client.withPath("speech.phrase")) {
            if (!hasText(f)) continue;
            texts << textOf(f);
            for (const auto& sentence : s) {
                if (sentence.text != textOf(f)) continue;
                expectCoversTheWords(f, ticksOf(sentence.wordsStart - k.from),
                                     ticksOf(sentence.wordsEnd - k.from), sentence.text.toStdString());
            }
        }
        EXPECT_EQ(texts, k.expected);
        ASSERT_FALSE(client.connection().turnsInTruth.isEmpty());
        EXPECT_EQ(client.connection().turnsInTruth.front(), k.from);
        EXPECT_EQ(client.received.back().path, "turn.end");
    }
}

// The faults a connection can be given, in this mode: a recogniser that
// stops after its first final and still answers the end; one that finds
// nothing; a turn the service ends on its own after a final; a service deaf
// from the start.
TEST(FakeSpeechServiceAsTheService, AConnectionsFaultsStillHold) {
    Audio audio;
    audio.pause(0.5).say(1.0, QStringLiteral("One.")).pause(0.8).say(1.2, QStringLiteral("Two.")).pause(0.9)
        .say(0.8, QStringLiteral("Three.")).pause(0.7);
    const QByteArray bytes = audio.bytes();
    struct Case {
        const char* name;
        std::function<void(FakeSpeechService::Behaviour&)> arrange;
        QStringList expected;
        int turnEndsBeforeTheAudioEnds;
        bool endAnswered;
    };
    const Case cases[] = {
        {"answers all", [](auto&) {}, {"One.", "Two.", "Three."}, 0, true},
        {"stalls after one final", [](auto& b) { b.stallAfterFinals = 1; }, {"One."}, 0, true},
        {"finds nothing", [](auto& b) { b.stallAfterFinals = 0; b.noMatchAtTheEnd = true; }, {}, 0, true},
        {"ends the turn after a final", [](auto& b) { b.endTurnAfterPhrases = 1; }, {"One."}, 1, false},
        {"deaf", [](auto& b) { b.deaf = true; }, {}, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeSpeechService service;
        ASSERT_TRUE(service.listen());
        answerFromTruth(service, audio, bytes);
        service.arrangeConnection = [&k](std::size_t, FakeSpeechService::Connection& c) {
            c.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
            k.arrange(*c.behaviour);
        };
        Client client(service, QStringLiteral("recognition"));
        ASSERT_TRUE(client.opened());
        client.turn(bytes, false);
        // What came before the end of the audio.
        runEventLoopFor(400);
        EXPECT_EQ(client.turnEnds(), k.turnEndsBeforeTheAudioEnds);
        client.end();
        if (k.endAnswered) {
            ASSERT_TRUE(client.waitForTurnEnd());
            EXPECT_EQ(client.received.back().path, "turn.end");
            EXPECT_EQ(client.received[client.received.size() - 2].path, "speech.enddetected");
        } else {
            runEventLoopFor(700);
        }
        QStringList texts;
        for (const auto& f : client.withPath("speech.phrase"))
            if (hasText(f)) texts << textOf(f);
        EXPECT_EQ(texts, k.expected);
    }
}

// With no truth (the dev server hears a person's microphone), the words are
// where the level puts them: each sentence gets one final over it (within
// the 10 ms the level's frames allow), the texts the script's in turn; a
// click alone is no sentence.
TEST(FakeSpeechServiceAsTheService, WithoutATruthTheLevelFindsTheWords) {
    FakeSpeechService service;
    ASSERT_TRUE(service.listen());
    service.script.answering = Script::Answering::AsTheService;
    service.script.phrases = {{QStringLiteral("甲。"), {}}, {QStringLiteral("乙。"), {}}};
    Audio audio;
    audio.pause(1.0).say(1.5).pause(0.9).click().pause(0.9).say(0.7, {}, 203).pause(1.0);
    const QByteArray bytes = audio.bytes();
    Client client(service, QStringLiteral("recognition"));
    ASSERT_TRUE(client.opened());
    client.turn(bytes);
    ASSERT_TRUE(client.waitForTurnEnd());
    const auto finals = client.withPath("speech.phrase");
    ASSERT_EQ(finals.size(), 2);
    EXPECT_EQ(textOf(finals[0]), QStringLiteral("甲。"));
    EXPECT_EQ(textOf(finals[1]), QStringLiteral("乙。"));
    for (int i = 0; i < 2; ++i) {
        const auto& s = audio.sentences[std::size_t(i)];
        EXPECT_EQ(offsetOf(finals[i]) % kTenMsTicks, 0);
        EXPECT_EQ(durationOf(finals[i]) % kTenMsTicks, 0);
        EXPECT_NEAR(double(offsetOf(finals[i])), double(ticksOf(s.wordsStart)), kTenMsTicks);
        EXPECT_NEAR(double(offsetOf(finals[i]) + durationOf(finals[i])), double(ticksOf(s.wordsEnd)), kTenMsTicks);
    }
    EXPECT_FALSE(client.withPath("speech.hypothesis").isEmpty());
}

// The same, on espeak-ng speech in a room with a click between the
// sentences, as a person tries the dev server: one final for each sentence,
// close to its words, and none for the click.
TEST(FakeSpeechServiceAsTheService, WithoutATruthSpokenSentencesInARoomAreFoundByLevel) {
    if (!SessionAudio::canSpeak()) GTEST_SKIP() << "espeak-ng and sox are needed";
    FakeSpeechService service;
    ASSERT_TRUE(service.listen());
    service.script.answering = Script::Answering::AsTheService;
    service.script.phrases = {{QStringLiteral("甲。"), {}}, {QStringLiteral("乙。"), {}}, {QStringLiteral("丙。"), {}}};
    SessionAudio audio(5);
    audio.roomTone(-62).pause(0.8).say(QStringLiteral("Thanks for joining the meeting today.")).pause(1.0).click();
    audio.pause(0.8).say(QStringLiteral("Please send me the report."), -24).pause(1.2);
    const QByteArray bytes = audio.bytes();
    Client client(service, QStringLiteral("recognition"));
    ASSERT_TRUE(client.opened());
    client.turn(bytes);
    ASSERT_TRUE(client.waitForTurnEnd());
    QList<Client::Received> finals;
    for (const auto& f : client.withPath("speech.phrase"))
        if (hasText(f)) finals << f;
    ASSERT_EQ(finals.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const auto& s = audio.sentences()[std::size_t(i)];
        std::printf("[ level ] sentence %d: words %.3f-%.3f s, final %.3f-%.3f s\n", i, double(s.wordsStart) / 32000,
                    double(s.wordsEnd) / 32000, double(offsetOf(finals[i])) / 1e7,
                    double(offsetOf(finals[i]) + durationOf(finals[i])) / 1e7);
        EXPECT_NEAR(double(offsetOf(finals[i])), double(ticksOf(s.wordsStart)), 0.1e7);
        EXPECT_NEAR(double(offsetOf(finals[i]) + durationOf(finals[i])), double(ticksOf(s.wordsEnd)), 0.1e7);
    }
}
