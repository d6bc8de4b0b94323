#include "platform/audio/fake_input_queue.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "platform/speechsdk/recognizer.h"
#include "platform/speechsdk/speech_protocol.h"
#include "platform/speechsdk/speech_synthesizer.h"
#include "support/fake_speech_service.h"
#include "support/session_audio.h"
#include "support/speech_test_support.h"
#include "support/test_tls.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTcpServer>
#include <QThread>
#include <QUrlQuery>

#include <atomic>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace speech;
namespace proto = speech::protocol;

namespace {

// Events of one recogniser, as its handlers saw them (on the network thread).
struct Events {
    std::mutex mutex;
    QStringList items;
    bool onMainThread = false;
    // The cancellation's amounts, and every loss told while the session went on.
    double unheardSeconds = -1, audioSeconds = -1, lostSeconds = 0;

    void attach(Recognizer& r) {
        r.addRecognizingEventHandler([this](const RecognitionEventArgs& a) { add("partial", a); });
        r.addRecognizedEventHandler([this](const RecognitionEventArgs& a) { add("final", a); });
        r.addCanceledEventHandler([this](const RecognitionEventArgs& a) {
            std::lock_guard lock(mutex);
            items.append("canceled " + a.errorDetails.value_or(QString()));
            unheardSeconds = a.unheardSeconds;
            audioSeconds = a.audioSeconds;
        });
        r.addAudioLostEventHandler([this](const RecognitionEventArgs& a) {
            std::lock_guard lock(mutex);
            items.append(QStringLiteral("lost %1 of %2").arg(a.unheardSeconds, 0, 'f', 1).arg(a.audioSeconds, 0, 'f', 1));
            lostSeconds += a.unheardSeconds;
        });
        r.addSessionStartedEventHandler([this](const RecognitionEventArgs&) { plain("started"); });
        r.addSessionStoppedEventHandler([this](const RecognitionEventArgs&) { plain("stopped"); });
    }
    void add(const char* kind, const RecognitionEventArgs& a) {
        QString line = QString::fromLatin1(kind) + " " + a.result->text.value_or(QString());
        for (const auto& [language, text] : a.result->translations)
            line += " " + language + "=" + text.toString();
        std::lock_guard lock(mutex);
        items.append(line);
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) onMainThread = true;
    }
    void plain(const QString& line) {
        std::lock_guard lock(mutex);
        items.append(line);
    }
    QStringList snapshot() {
        std::lock_guard lock(mutex);
        return items;
    }
    QStringList finals() { return snapshot().filter(QRegularExpression("^final ")); }
    bool has(const QString& line) { return snapshot().contains(line); }
    bool hasPrefix(const QString& prefix) {
        for (const QString& item : snapshot())
            if (item.startsWith(prefix)) return true;
        return false;
    }
    QStringList withPrefix(const QString& prefix) { return snapshot().filter(QRegularExpression("^" + prefix)); }
    void clear() {
        std::lock_guard lock(mutex);
        items.clear();
        unheardSeconds = audioSeconds = -1;
        lostSeconds = 0;
    }
};

class NetworkSpeech : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.listen());
        service.script.phrases = {{"first sentence", {{"en", "one"}, {"de", "eins"}}},
                                  {"second sentence", {{"en", "two"}, {"de", "zwei"}}},
                                  {"third sentence", {{"en", "three"}, {"de", "drei"}}}};
        service.script.bytesPerPhrase = 6400; // 0.2 s
        service.script.partials = 1;
        NetworkSpeechOptions options = networkSpeechOptionsFor(service);
        options.microphone = &microphones;
        options.player = &players;
        options.reconnectDelayMs = 20;
        options.stopTimeoutMs = 2000;
        options.synthesisTimeoutMs = 5000;
        backend = std::make_shared<NetworkSpeechBackend>(options);
        SpeechBackend::setCurrent(backend);
    }
    void TearDown() override {
        recognizer.reset();
        SpeechBackend::setCurrent(nullptr);
        backend.reset();
    }

    void startRecognizer(const QString& token = "key-1", const QStringList& targets = {}) {
        stream = std::make_shared<PushAudioInputStream>();
        if (targets.isEmpty()) {
            auto config = SpeechConfig::fromAuthorizationToken(token, "westeurope");
            ASSERT_TRUE(config);
            config->setSpeechRecognitionLanguage("zh-CN");
            recognizer = SpeechRecognizer::create(config, AudioConfig::fromStreamInput(stream));
        } else {
            auto config = SpeechTranslationConfig::fromAuthorizationToken(token, "westeurope");
            ASSERT_TRUE(config);
            config->setSpeechRecognitionLanguage("zh-CN");
            for (const QString& t : targets) config->addTargetLanguage(t);
            recognizer = TranslationRecognizer::create(config, AudioConfig::fromStreamInput(stream));
        }
        ASSERT_TRUE(recognizer);
        events.attach(*recognizer);
        recognizer->startContinuousRecognition();
        ASSERT_TRUE(waitUntil([&] { return events.has("started"); }));
    }
    void startRecognizerWithoutWaiting() {
        stream = std::make_shared<PushAudioInputStream>();
        auto config = SpeechConfig::fromAuthorizationToken("key-1", "westeurope");
        recognizer = SpeechRecognizer::create(config, AudioConfig::fromStreamInput(stream));
        ASSERT_TRUE(recognizer);
        events.attach(*recognizer);
        recognizer->startContinuousRecognition();
    }
    // Pushes `ms` of counting audio in 20 ms frames, as a capture thread does.
    void push(int ms) {
        for (int i = 0; i < ms / 20; ++i) {
            stream->write(countingAudio(pushedSamples, 320));
            pushedSamples += 320;
        }
    }

    FakeSpeechService service;
    audio::FakeInputQueueFactory microphones;
    TimedPlayerFactory players;
    std::shared_ptr<NetworkSpeechBackend> backend;
    std::shared_ptr<PushAudioInputStream> stream;
    std::shared_ptr<Recognizer> recognizer;
    Events events;
    qint64 pushedSamples = 0;
};

} // namespace

TEST(SpeechProtocol, FramesAndAddresses) {
    proto::Message text;
    ASSERT_TRUE(proto::parseText(proto::textMessage("speech.context", "ABC", "application/json", "{\"a\":1}"), &text));
    EXPECT_EQ(text.path, "speech.context");
    EXPECT_EQ(text.headers.value("x-requestid"), "ABC");
    EXPECT_EQ(text.headers.value("content-type"), "application/json");
    EXPECT_EQ(text.body, "{\"a\":1}");

    proto::Message audio;
    const QByteArray riff = proto::riffHeader();
    ASSERT_EQ(riff.size(), 44);
    EXPECT_EQ(riff.toHex(), "524946460000000057415645666d74201000000001000100803e0000007d0000020010006461746100000000");
    ASSERT_TRUE(proto::parseBinary(proto::audioMessage("ABC", riff, true), &audio));
    EXPECT_EQ(audio.path, "audio");
    EXPECT_EQ(audio.headers.value("content-type"), "audio/x-wav");
    EXPECT_EQ(audio.body, riff);

    proto::AudioFramer framer("REQ");
    const QByteArray payload(640, '\7');
    QByteArray frame(qsizetype(framer.prefixSize()) + payload.size(), '\0');
    framer.write(frame.data(), payload.constData(), std::size_t(payload.size()));
    ASSERT_TRUE(proto::parseBinary(frame, &audio));
    EXPECT_EQ(audio.headers.value("x-requestid"), "REQ");
    EXPECT_EQ(audio.headers.value("x-timestamp").size(), 24);
    const QDateTime stamped =
        QDateTime::fromString(QString::fromLatin1(audio.headers.value("x-timestamp")), Qt::ISODateWithMs);
    ASSERT_TRUE(stamped.isValid()) << audio.headers.value("x-timestamp").toStdString();
    EXPECT_LE(qAbs(stamped.msecsTo(QDateTime::currentDateTimeUtc())), 50);
    EXPECT_FALSE(audio.headers.contains("content-type"));
    EXPECT_EQ(audio.body, payload);
    EXPECT_FALSE(proto::parseBinary(QByteArray("\x00\x50xx", 4), &audio)) << "header longer than the frame";

    struct Case {
        proto::SessionKind kind;
        QString region, override;
        QString expected;
    } cases[] = {
        {proto::SessionKind::Recognition, "westeurope", "",
         "wss://westeurope.stt.speech.microsoft.com/speech/recognition/conversation/cognitiveservices/v1?language=zh-CN&format=simple"},
        {proto::SessionKind::Translation, "chinaeast2", "",
         "wss://chinaeast2.stt.speech.azure.cn/stt/speech/universal/v2?from=zh-CN&to=en,de&scenario=conversation"},
        {proto::SessionKind::Synthesis, "usgovvirginia", "", "wss://usgovvirginia.tts.speech.azure.us/tts/cognitiveservices/websocket/v1"},
        {proto::SessionKind::Synthesis, "westeurope", "127.0.0.1:4443", "wss://127.0.0.1:4443/tts/cognitiveservices/websocket/v1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(proto::sessionUrl(c.kind, c.region, c.override, "zh-CN", {"en", "de"}).toString(), c.expected);

    const auto key = proto::handshakeRequest(QUrl("wss://h/"), "0123abcd", false, "ID");
    EXPECT_EQ(key.rawHeader("Ocp-Apim-Subscription-Key"), "0123abcd");
    EXPECT_FALSE(key.hasRawHeader("Authorization"));
    const auto token = proto::handshakeRequest(QUrl("wss://h/"), "eyJh.eyJz.sig-_", false, "ID");
    EXPECT_EQ(token.rawHeader("Authorization"), "Bearer eyJh.eyJz.sig-_");
    EXPECT_EQ(token.rawHeader("X-ConnectionId"), "ID");
}

// The in-place reading of a text message gives what the full parse gives,
// on header blocks made at random from the pieces that matter: either
// header in any case, given twice or not at all, blanks and line ends of
// every kind around names and values, lines without a colon or a name,
// empty values, and a body or none.
TEST(SpeechProtocol, ATextMessageReadInPlaceReadsAsTheFullParse) {
    const unsigned seed = std::random_device{}();
    std::cout << "seed " << seed << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&random](std::initializer_list<const char*> from) {
        return QByteArray(*(from.begin() + std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)));
    };
    const auto blanks = [&]() { return pick({"", "", " ", "\t", "  ", " \t\v\f"}); };
    for (int round = 0; round < 5000; ++round) {
        QByteArray frame;
        const int lines = std::uniform_int_distribution<int>(0, 6)(random);
        for (int i = 0; i < lines; ++i) {
            const QByteArray name = pick({"Path", "path", "PATH", "X-RequestId", "x-requestid", "X-REQUESTID",
                                          "Content-Type", "X-Timestamp", "Pathx", "X-RequestIds", "", "Pa th"});
            const QByteArray value = pick({"speech.phrase", "Speech.Hypothesis", "turn.end", "ABC", "abc", "",
                                           "a:b", " with blanks "});
            const int kind = std::uniform_int_distribution<int>(0, 9)(random);
            if (kind == 0)
                frame += blanks() + "no colon here";
            else if (kind == 1)
                frame += blanks();
            else
                frame += blanks() + name + blanks() + ':' + blanks() + value + blanks();
            frame += pick({"\r\n", "\r\n", "\n", "\r\r\n"});
        }
        if (std::uniform_int_distribution<int>(0, 3)(random) != 0)
            frame += pick({"\r\n", "\r\n{\"Text\":\"x\"}", "\r\n\r\n", "\r\nPath: in the body"});
        SCOPED_TRACE(frame.toStdString());
        proto::Message full;
        proto::TextHead head;
        const bool parsed = proto::parseText(frame, &full);
        ASSERT_EQ(proto::peekText(frame, &head), parsed);
        if (!parsed)
            continue;
        EXPECT_EQ(head.path.toByteArray().toLower(), full.path);
        EXPECT_EQ(head.requestId.toByteArray(), full.headers.value("x-requestid"));
        EXPECT_EQ(head.body.toByteArray(), full.body);
    }
}

TEST(SpeechProtocol, ResultsAndFaults) {
    proto::Result r;
    ASSERT_TRUE(proto::parseResult("translation.phrase",
                                   R"({"RecognitionStatus":"Success","Text":"你好","Offset":100,"Duration":50,
                                       "Translation":{"TranslationStatus":"Success","Translations":[
                                       {"Language":"en","Text":"hello"},{"Language":"de","Text":"hallo"}]}})",
                                   &r));
    EXPECT_EQ(r.text, "你好");
    ASSERT_EQ(r.translations.size(), 2);
    EXPECT_EQ(r.translations[1].first, "de");
    EXPECT_EQ(r.translations[1].second.toString(), "hallo");
    EXPECT_EQ(r.offsetTicks + r.durationTicks, 150);
    ASSERT_TRUE(proto::parseResult("speech.phrase", R"({"RecognitionStatus":"InitialSilenceTimeout"})", &r));
    EXPECT_EQ(r.status, proto::Result::Status::NoMatch);
    EXPECT_FALSE(proto::parseResult("speech.phrase", "not json", &r));

    EXPECT_EQ(proto::classifyClose(1000, "Exceeded maximum connection duration"), proto::Fault::Limit);
    EXPECT_EQ(proto::classifyClose(1005, ""), proto::Fault::Limit) << "a close without a code reads as 1000";
    EXPECT_EQ(proto::classifyClose(1008, "Authentication failed"), proto::Fault::Refused);
    EXPECT_EQ(proto::classifyClose(4429, ""), proto::Fault::Throttled);
    EXPECT_EQ(proto::classifyClose(1011, "Quota exceeded"), proto::Fault::Throttled);
    EXPECT_EQ(proto::classifyClose(1011, "Internal error"), proto::Fault::ServiceError);
    struct Handshake {
        QString error;
        proto::Fault fault;
    } handshakes[] = {
        {"QWebSocketPrivate::processHandshake: Unhandled http status code: 401 (Unauthorized).", proto::Fault::Refused},
        {"QWebSocketPrivate::processHandshake: Unhandled http status code: 403 (Forbidden).", proto::Fault::Refused},
        {"QWebSocketPrivate::processHandshake: Unhandled http status code: 429 (Too Many Requests).", proto::Fault::Throttled},
        {"QWebSocketPrivate::processHandshake: Unhandled http status code: 503 (Service Unavailable).", proto::Fault::ServiceError},
        {"Connection refused", proto::Fault::Unreachable},
        {"Host not found", proto::Fault::Unreachable},
        {"connection timed out", proto::Fault::Unreachable},
    };
    for (const Handshake& h : handshakes) EXPECT_EQ(proto::classifyHandshakeError(h.error), h.fault) << h.error.toStdString();
    EXPECT_TRUE(proto::faultText(proto::Fault::Unreachable, "Host not found").startsWith("无法连接语音服务"));
}

TEST(SpeechProtocol, ResultStatusesNameTheirCause) {
    struct Case {
        const char* status;
        proto::Result::Status expected;
        proto::Fault fault;
    } cases[] = {
        {"Success", proto::Result::Status::Success, proto::Fault::None},
        {"NoMatch", proto::Result::Status::NoMatch, proto::Fault::None},
        {"TooManyRequests", proto::Result::Status::Error, proto::Fault::Throttled},
        {"Forbidden", proto::Result::Status::Error, proto::Fault::Throttled},
        {"BadRequest", proto::Result::Status::Error, proto::Fault::BadRequest},
        {"Error", proto::Result::Status::Error, proto::Fault::ServiceError},
    };
    for (const Case& c : cases) {
        proto::Result r;
        ASSERT_TRUE(proto::parseResult("speech.phrase", QByteArray(R"({"RecognitionStatus":")") + c.status + "\"}", &r));
        EXPECT_EQ(r.status, c.expected) << c.status;
        EXPECT_EQ(r.fault, c.fault) << c.status;
    }
}

TEST(SpeechProtocol, TheTranslationResponseFormReadsAsTheOthers) {
    proto::Result r;
    ASSERT_TRUE(proto::parseResult("translation.response",
                                   R"({"SpeechPhrase":{"RecognitionStatus":"Success","DisplayText":"你好。","Offset":100,"Duration":50},
                                       "TranslationStatus":"Success","Translations":[{"Language":"en","Text":"Hello."}]})",
                                   &r));
    EXPECT_TRUE(r.final);
    EXPECT_EQ(r.text, "你好。");
    ASSERT_EQ(r.translations.size(), 1);
    EXPECT_EQ(r.translations[0].second.toString(), "Hello.");
    EXPECT_EQ(r.offsetTicks + r.durationTicks, 150);
    ASSERT_TRUE(proto::parseResult("translation.response",
                                   R"({"SpeechHypothesis":{"Text":"你","Offset":0,"Duration":10},
                                       "TranslationStatus":"Success","Translations":[{"Language":"en","Text":"You"}]})",
                                   &r));
    EXPECT_FALSE(r.final);
    EXPECT_EQ(r.text, "你");
    EXPECT_EQ(r.translations[0].second.toString(), "You");
    EXPECT_FALSE(proto::parseResult("translation.response", R"({"TranslationStatus":"Success"})", &r))
        << "neither a phrase nor a hypothesis";
    EXPECT_TRUE(proto::isResultPath("translation.response"));
    EXPECT_FALSE(proto::isResultPath("turn.end"));
}

TEST(SpeechProtocol, TimesOutOfRangeBreakTheProtocol) {
    struct Case {
        const char* body;
        bool valid;
    } cases[] = {
        {R"({"Offset":0,"Duration":0})", true},
        {R"({"Text":"no times"})", true},
        {R"({"Offset":9007199254740992,"Duration":0})", true},
        {R"({"Offset":1e300,"Duration":1})", false},
        {R"({"Offset":1,"Duration":1e300})", false},
        {R"({"Offset":-1,"Duration":1})", false},
        {R"({"Offset":"12","Duration":1})", false},
        {R"({"Offset":9007199254740992,"Duration":9007199254740992})", false},
        {R"({"Offset":9.2e18,"Duration":9.2e18})", false},
        {R"({"Offset":1.5,"Duration":1})", false},
        {R"({"Offset":1,"Duration":2.75})", false},
        {R"({"Offset":0.000001,"Duration":1})", false},
        {R"({"Offset":2.0,"Duration":1e3})", true},
    };
    for (const Case& c : cases) {
        proto::Result r;
        const bool parsed = proto::parseResult("speech.hypothesis", c.body, &r);
        EXPECT_EQ(parsed, c.valid) << c.body;
        EXPECT_EQ(r.protocolError.isEmpty(), c.valid) << c.body;
    }
}

TEST(SpeechProtocol, ConfigurationsDescribeThisMachineAndOnlyWhatTheirSessionNeeds) {
    const QJsonObject recognition = QJsonDocument::fromJson(proto::speechConfigBody(false)).object();
    const QJsonObject os = recognition["context"].toObject()["os"].toObject();
    EXPECT_EQ(os["name"].toString(), QSysInfo::productType());
    EXPECT_EQ(os["version"].toString(), QSysInfo::productVersion());
    EXPECT_EQ(recognition["recognition"].toString(), "conversation");
    EXPECT_TRUE(recognition["context"].toObject().contains("audio"));

    const QJsonObject synthesis = QJsonDocument::fromJson(proto::synthesisConfigBody()).object();
    EXPECT_EQ(synthesis.keys(), QStringList{"context"});
    EXPECT_EQ(synthesis["context"].toObject().keys(), (QStringList{"os", "system"}));
    EXPECT_EQ(synthesis["context"].toObject()["os"].toObject(), os);
}

TEST_F(NetworkSpeech, RecognitionSendsTheProtocolAndReportsPartialsAndFinals) {
    startRecognizer("subscription-key");
    push(440);
    ASSERT_TRUE(waitUntil([&] { return events.finals().size() >= 2; }))
        << events.snapshot().join('\n').toStdString() << " heard " << service.audioBytes() << " sent " << service.connection(0).sentPaths.join(' ').toStdString();
    EXPECT_EQ(events.finals(), (QStringList{"final first sentence", "final second sentence"}));
    EXPECT_TRUE(events.has("partial first s")) << events.snapshot().join('\n').toStdString();
    EXPECT_FALSE(events.onMainThread);

    ASSERT_EQ(service.connectionCount(), 1u);
    const auto& c = service.connection(0);
    EXPECT_EQ(c.url.path(), "/speech/recognition/conversation/cognitiveservices/v1");
    EXPECT_EQ(QUrlQuery(c.url).queryItemValue("language"), "zh-CN");
    EXPECT_EQ(c.credential, "subscription-key");
    EXPECT_TRUE(c.handshakeHeaders.contains("x-connectionid"));
    ASSERT_GE(c.messages.size(), 4);
    EXPECT_EQ(c.messages[0].path, "speech.config");
    EXPECT_EQ(c.messages[1].path, "speech.context");
    const auto context = QJsonDocument::fromJson(c.messages[1].body).object();
    EXPECT_EQ(context["phraseDetection"].toObject()["language"].toString(), "zh-CN");
    EXPECT_EQ(c.messages[2].path, "audio");
    EXPECT_TRUE(c.messages[2].body.startsWith("RIFF"));
    const QString requestId = QString::fromLatin1(c.messages[0].headers.value("x-requestid"));
    for (const auto& m : c.messages) EXPECT_EQ(QString::fromLatin1(m.headers.value("x-requestid")), requestId);
    EXPECT_EQ(c.audio, countingAudio(0, int(pushedSamples)).left(c.audio.size()));

    // Stopping ends the audio: the service finishes the sentence under way.
    push(60);
    ASSERT_TRUE(waitUntil([&] { return service.audioBytes() == pushedSamples * 2; }));
    recognizer->stopContinuousRecognition();
    ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); }));
    EXPECT_EQ(events.finals().last(), "final third sentence");
    EXPECT_TRUE(service.connection(0).audioEnded);
    // The session ends with a close, not a dropped socket.
    ASSERT_TRUE(waitUntil([&] { return service.connection(0).closed; }));
    EXPECT_EQ(service.connection(0).closeCode, 1000);
}

TEST_F(NetworkSpeech, TranslationReportsEveryTargetLanguage) {
    startRecognizer("eyJh.eyJz.c2ln", {"en", "de"});
    push(220);
    ASSERT_TRUE(waitUntil([&] { return !events.finals().isEmpty(); }));
    EXPECT_EQ(events.finals().first(), "final first sentence en=one de=eins");
    EXPECT_TRUE(events.hasPrefix("partial first s en=")) << events.snapshot().join('\n').toStdString();
    const auto& c = service.connection(0);
    EXPECT_EQ(c.kind, "translation");
    EXPECT_EQ(c.handshakeHeaders.value("authorization"), "Bearer eyJh.eyJz.c2ln");
    EXPECT_EQ(QUrlQuery(c.url).queryItemValue("to"), "en,de");
    const auto context = QJsonDocument::fromJson(c.messages[1].body).object();
    EXPECT_EQ(context["translation"].toObject()["targetLanguages"].toVariant().toStringList(), (QStringList{"en", "de"}));
}

// A final with nothing recognised (a NoMatch on the recognition path, an
// empty Success on the translation path) that ends a sentence whose partials
// were shown goes on as an empty final, so that the partial is taken back;
// one that ends no shown partial (silence) is nothing to show.
TEST_F(NetworkSpeech, AFinalWithNothingRecognisedEndsTheShownPartialsEmpty) {
    struct Case {
        const char* name;
        QStringList targets;
        std::function<void(FakeSpeechService::Behaviour&)> behave;
        QString empty;       // how an empty final of the session reads
        bool endsEmpty;      // the sentences end with it, else it never comes
    } cases[] = {
        {"a NoMatch after partials", {},
         [](FakeSpeechService::Behaviour& b) {
             b.finalStatus = "NoMatch";
             b.finalsSayNothing = true;
         },
         "final ", true},
        {"an empty Success after partials", {"en"}, [](FakeSpeechService::Behaviour& b) { b.finalsSayNothing = true; },
         "final  en=", true},
        {"a NoMatch over silence before the words", {},
         [](FakeSpeechService::Behaviour& b) { b.noMatchFirstSamples = 1600; }, "final ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.arrangeConnection = [&c](std::size_t, FakeSpeechService::Connection& connection) {
            connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
            c.behave(*connection.behaviour);
        };
        pushedSamples = 0;
        startRecognizer("key-1", c.targets);
        push(500);
        ASSERT_TRUE(waitUntil([&] { return events.finals().size() >= 2; })) << events.snapshot().join('\n').toStdString();
        runEventLoopFor(100);
        const QStringList finals = events.finals();
        if (c.endsEmpty)
            EXPECT_EQ(finals, QStringList(finals.size(), c.empty)) << events.snapshot().join('\n').toStdString();
        else
            EXPECT_FALSE(finals.contains(c.empty)) << events.snapshot().join('\n').toStdString();
        EXPECT_TRUE(events.hasPrefix("partial ")) << events.snapshot().join('\n').toStdString();
        recognizer.reset();
        service.arrangeConnection = nullptr;
        events.clear();
    }
}

TEST_F(NetworkSpeech, FaultsEndInOneCancellationWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(FakeSpeechService&)> arrange;
        QString expected;
        int handshakeStatus; // what the service answered the upgrade with
    } cases[] = {
        {"refused key", [](FakeSpeechService& s) { s.faults.refusedCredentials = {"key-1"}; }, "拒绝", 401},
        {"forbidden key",
         [](FakeSpeechService& s) {
             s.faults.refusedCredentials = {"key-1"};
             s.faults.refusedStatus = 403;
         },
         "拒绝", 403},
        {"throttled at the handshake", [](FakeSpeechService& s) { s.faults.throttleConnections = 1; }, "请求过多", 429},
        {"throttled in the connection", [](FakeSpeechService& s) { s.faults.failInBand = "TooManyRequests"; }, "请求过多", 101},
        {"quota used up in the connection", [](FakeSpeechService& s) { s.faults.failInBand = "Forbidden"; }, "额度", 101},
        {"service error at the open", [](FakeSpeechService& s) { s.faults.serviceErrorConnections = 1; }, "出错", 101},
        // A lost connection is never a close frame's code: one that says so
        // breaks the protocol, and is not read as a drop to reconnect after.
        {"a close that carries 1006",
         [](FakeSpeechService& s) {
             s.faults.serviceErrorConnections = 1;
             s.faults.serviceErrorCode = 1006;
         },
         "出错 (a close frame with an invalid code)", 101},
        {"service error in the connection", [](FakeSpeechService& s) { s.faults.failInBand = "Error"; }, "出错", 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.items.clear();
        service.faults = {};
        c.arrange(service);
        const std::size_t before = service.connectionCount();
        stream = std::make_shared<PushAudioInputStream>();
        auto config = SpeechConfig::fromAuthorizationToken("key-1", "westeurope");
        recognizer = SpeechRecognizer::create(config, AudioConfig::fromStreamInput(stream));
        events.attach(*recognizer);
        recognizer->startContinuousRecognition();
        for (int i = 0; i < 10; ++i) stream->write(countingAudio(i * 320, 320));
        ASSERT_TRUE(waitUntil([&] { return events.hasPrefix("canceled"); }));
        runEventLoopFor(100);
        const QStringList canceled = events.snapshot().filter(QRegularExpression("^canceled"));
        ASSERT_EQ(canceled.size(), 1);
        EXPECT_TRUE(canceled.first().contains(c.expected)) << canceled.first().toStdString();
        EXPECT_FALSE(events.hasPrefix("final")) << events.snapshot().join('\n').toStdString();
        ASSERT_EQ(service.connectionCount(), before + 1) << "no second try after a refusal";
        EXPECT_EQ(service.lastConnection().handshakeStatus, c.handshakeStatus);
        recognizer.reset();
    }
}

TEST_F(NetworkSpeech, AServiceOutOfReachIsSaidSoWithinTheConnectTimeout) {
    // Nobody listens on one port; on the other a host takes the connection
    // and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString closedHost = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    for (const QString& host : {closedHost, QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())}) {
        SCOPED_TRACE(host.toStdString());
        NetworkSpeechOptions options = networkSpeechOptionsFor(service);
        options.hostOverride = host;
        options.connectTimeoutMs = 500;
        SpeechBackend::setCurrent(std::make_shared<NetworkSpeechBackend>(options));
        events.items.clear();
        startRecognizerWithoutWaiting();
        ASSERT_TRUE(waitUntil([&] { return events.hasPrefix("canceled"); }, 3000));
        runEventLoopFor(100);
        const QStringList canceled = events.snapshot().filter(QRegularExpression("^canceled"));
        ASSERT_EQ(canceled.size(), 1);
        EXPECT_TRUE(canceled.first().startsWith("canceled 无法连接语音服务")) << canceled.first().toStdString();
        EXPECT_FALSE(events.has("started"));
        recognizer.reset();
    }
    SpeechBackend::setCurrent(backend);
}

TEST_F(NetworkSpeech, OnlyTheCurrentTurnsResultsAreShown) {
    service.faults.foreignResults = true; // at the start of every turn
    service.faults.closeAfterBytes = 9600;
    startRecognizer();
    push(600);
    ASSERT_TRUE(waitUntil([&] { return events.finals().size() >= 2 && service.connectionCount() >= 2; }));
    runEventLoopFor(50);
    EXPECT_FALSE(events.hasPrefix("final stale")) << events.snapshot().join('\n').toStdString();
    EXPECT_TRUE(service.connection(0).sentPaths.contains("speech.phrase"));
}

TEST_F(NetworkSpeech, TranslationsInTheResponseFormAreShown) {
    service.faults.translationResponse = true;
    startRecognizer("key-1", {"en", "de"});
    push(220);
    ASSERT_TRUE(waitUntil([&] { return !events.finals().isEmpty(); })) << events.snapshot().join('\n').toStdString();
    EXPECT_EQ(events.finals().first(), "final first sentence en=one de=eins");
    EXPECT_TRUE(events.hasPrefix("partial first s en=")) << events.snapshot().join('\n').toStdString();
    EXPECT_TRUE(service.connection(0).sentPaths.contains("translation.response"));
    EXPECT_FALSE(service.connection(0).sentPaths.contains("translation.phrase"));
}

TEST_F(NetworkSpeech, TurnsTheServiceEndsGoOnOverOneConnection) {
    service.faults.endTurnAfterPhrases = 1;
    service.script.phrases.append(FakeSpeechService::Phrase{"fourth sentence", {}});
    startRecognizer();
    for (int i = 0; i < 8; ++i) {
        push(100);
        runEventLoopFor(20);
    }
    ASSERT_TRUE(waitUntil([&] { return events.finals().size() >= 4; })) << events.snapshot().join('\n').toStdString();
    EXPECT_EQ(events.finals().mid(0, 4), (QStringList{"final first sentence", "final second sentence",
                                                      "final third sentence", "final fourth sentence"}));
    EXPECT_FALSE(events.hasPrefix("canceled"));
    ASSERT_EQ(service.connectionCount(), 1u) << "one handshake for the whole session";
    const auto& c = service.connection(0);
    EXPECT_GE(c.turns, 4);
    EXPECT_EQ(service.messagesWithPath(c, "speech.config").size(), 1);
    // Each turn is a request of its own: its context, header and audio go
    // under a new id.
    const auto contexts = service.messagesWithPath(c, "speech.context");
    ASSERT_GE(contexts.size(), 4);
    QSet<QByteArray> ids;
    for (const auto& m : contexts) ids.insert(m.headers.value("x-requestid"));
    EXPECT_EQ(ids.size(), contexts.size());
    EXPECT_EQ(events.snapshot().count("started"), 1);
}

// The audio comes at the pace a microphone gives it: each reconnect then
// carries again only what the service had not confirmed when its connection
// closed. (The service closes a connection after 0.8 s of audio: fewer ends
// than a minute allows.) (Pushed ten times faster, a reconnect's resend carries seconds of
// backlog past the service's limit, and the audio's second upload is spent
// on what the service never reads: the session rightly says it lost audio.)
TEST_F(NetworkSpeech, OneDropAndTheServiceLimitsReconnectWithoutLosingAudio) {
    service.faults.dropAfterPartials = 1; // cut in the middle of the first sentence
    service.faults.closeAfterBytes = 25600; // and every connection closes after 0.8 s of audio
    startRecognizer();
    for (int i = 0; i < 20; ++i) {
        push(100);
        runEventLoopFor(100);
    }
    // The audio's end reaches the service. The connection that carries it
    // need not be the last: where the service closes one at its limit just
    // as the audio ends, the session (still running) opens the next and
    // waits on it for more.
    ASSERT_TRUE(waitUntil([&] {
        for (std::size_t i = 0; i < service.connectionCount(); ++i) {
            const QByteArray& heard = service.connection(i).audio;
            if (heard.size() < 2) continue;
            const qint64 first = countedPosition(quint16(quint8(heard[0]) | (quint8(heard[1]) << 8)));
            if ((first * 2 + heard.size()) % 131072 == (pushedSamples * 2) % 131072) return true;
        }
        return false;
    })) << [&] {
        std::string said = "pushed " + std::to_string(pushedSamples * 2) + " bytes; connections:";
        for (std::size_t i = 0; i < service.connectionCount(); ++i) {
            const QByteArray& heard = service.connection(i).audio;
            const qint64 first =
                heard.size() < 2 ? -1 : countedPosition(quint16(quint8(heard[0]) | (quint8(heard[1]) << 8)));
            said += " [" + std::to_string(i) + ": from sample " + std::to_string(first) + ", " +
                    std::to_string(heard.size()) + " bytes, closed " + std::to_string(service.connection(i).closed) + "]";
        }
        return said + "\n" + events.snapshot().join('\n').toStdString();
    }();
    ASSERT_TRUE(waitUntil([&] { return events.finals().size() >= 8; }));
    EXPECT_FALSE(events.hasPrefix("canceled")) << events.snapshot().join('\n').toStdString();
    EXPECT_FALSE(events.hasPrefix("lost")) << events.snapshot().join('\n').toStdString();
    EXPECT_GE(service.connectionCount(), 3u);
    // Every connection starts where the service had confirmed the audio:
    // together they hold all of it, in order, with nothing skipped.
    qint64 covered = 0;
    for (std::size_t i = 0; i < service.connectionCount(); ++i) {
        const QByteArray& heard = service.connection(i).audio;
        if (heard.isEmpty()) continue;
        const qint64 first = countedPosition(quint16(quint8(heard[0]) | (quint8(heard[1]) << 8)));
        EXPECT_LE(first * 2 % 131072, covered % 131072) << "connection " << i << " skipped audio";
        EXPECT_EQ(heard, countingAudio(first, int(heard.size() / 2))) << "connection " << i;
        covered = qMax(covered, first * 2 + heard.size());
    }
    EXPECT_EQ(covered, pushedSamples * 2);
    // A reconnect goes under the session's connection id, as the service's
    // own clients do.
    for (std::size_t i = 1; i < service.connectionCount(); ++i)
        EXPECT_EQ(service.connection(i).handshakeHeaders.value("x-connectionid"),
                  service.connection(0).handshakeHeaders.value("x-connectionid"));
}

// The sizes of a connection's audio messages after the RIFF header (0: the
// end of the audio).
QList<qsizetype> audioMessageSizes(const FakeSpeechService::Connection& c) {
    QList<qsizetype> sizes;
    for (const auto& m : c.messages)
        if (m.path == "audio" && !m.body.startsWith("RIFF")) sizes.append(m.body.size());
    return sizes;
}

TEST_F(NetworkSpeech, AudioGoesIn100msMessagesCutWhereTheStreamIs) {
    // The service closes the first connection at its limit after a sentence
    // (0.15 s) was confirmed: the next one resends from there.
    service.script.bytesPerPhrase = 4800;
    service.faults.closeAfterBytes = 6400;
    startRecognizer();
    push(200);
    ASSERT_TRUE(waitUntil([&] { return service.connectionCount() == 2 && service.lastConnection().audio.size() == 1600; }));
    service.faults.closeAfterBytes = 0;
    push(240);
    ASSERT_TRUE(waitUntil([&] { return service.lastConnection().audio.size() == 1600 + 6400; }));
    runEventLoopFor(50);
    EXPECT_EQ(service.lastConnection().audio.size(), 1600 + 6400) << "a part of a message waits for more audio";
    recognizer->stopContinuousRecognition();
    ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); }));

    EXPECT_EQ(audioMessageSizes(service.connection(0)), (QList<qsizetype>{3200, 3200}));
    // The rest of the message under way, whole messages, the last piece at the
    // stop, and the end.
    EXPECT_EQ(audioMessageSizes(service.connection(1)), (QList<qsizetype>{1600, 3200, 3200, 1280, 0}));
    EXPECT_EQ(service.connection(1).audio, countingAudio(2400, int(pushedSamples) - 2400));
}

// The service closes at its limit just as the last piece of audio reaches it,
// after the end of the audio went out (the owner closed the stream, or
// stopped) but before it answered the last sentence: that sentence comes
// all the same, from one more connection that resends what was not
// confirmed and ends at once.
TEST_F(NetworkSpeech, TheLastSentenceComesThoughTheServiceClosesAtItsLimitAfterTheEndWentOut) {
    for (const bool ownerStops : {false, true}) {
        SCOPED_TRACE(ownerStops ? "the owner stops" : "the stream is closed");
        service.faults.closeAfterBytes = 0;
        const auto sentence = [&, first = service.phrasesSent()](int i) {
            return "final " + service.script.phrases[(first + i) % service.script.phrases.size()].text;
        };
        startRecognizer();
        push(260); // two whole messages go at once; the last 60 ms wait for the end
        ASSERT_TRUE(waitUntil([&] { return events.finals().size() == 1; }));
        ASSERT_EQ(service.lastConnection().audio.size(), 6400);
        service.faults.closeAfterBytes = 8320; // reached by the piece that goes with the end
        if (ownerStops)
            recognizer->stopContinuousRecognition();
        else
            stream->close();
        ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); })) << events.snapshot().join('\n').toStdString();
        EXPECT_EQ(events.finals(), (QStringList{sentence(0), sentence(1)}))
            << events.snapshot().join('\n').toStdString();
        EXPECT_FALSE(events.hasPrefix("canceled"));
        EXPECT_EQ(events.snapshot().count("stopped"), 1);
        const auto& last = service.lastConnection();
        EXPECT_EQ(last.audio, countingAudio(3200, 960)) << "what was not confirmed, once more";
        EXPECT_TRUE(last.audioEnded);
        recognizer.reset();
        events.items.clear();
        pushedSamples = 0;
    }
    EXPECT_EQ(service.connectionCount(), 4u);
}

// A service whose road stalls once the connection is up: it takes all the
// audio (the socket and the kernel's buffers take it, so nothing reads as
// unsent) and confirms none of it, then closes normally after the end of
// the audio, or says nothing past the stop's wait. What it did not confirm
// goes once more on a new connection: the session ends whole when that one
// answers it, and is cancelled, saying so, when it does not; never does it
// end as complete with its sentences missing.
TEST_F(NetworkSpeech, AudioTheServiceNeverConfirmedGoesOnceMoreOrTheSessionFails) {
    const struct {
        const char* name;
        int deafConnections;
        int closeAfterEndMs; // -1: silent until the client gives up
        bool whole;
    } cases[] = {
        {"the first closes after the end unanswered, the next answers", 1, 100, true},
        {"every one closes after the end unanswered", 2, 100, false},
        {"the first is silent past the stop's wait, the next answers", 1, -1, true},
        {"every one is silent past the stop's wait", 2, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.faults.deafConnections = c.deafConnections;
        service.faults.deafCloseAfterEndMs = c.closeAfterEndMs;
        const int firstPhrase = service.phrasesSent();
        const std::size_t connectionsBefore = service.connectionCount();
        startRecognizer();
        push(1000); // five sentences of 0.2 s, in whole messages
        ASSERT_TRUE(waitUntil([&] { return service.lastConnection().audio.size() == pushedSamples * 2; }));
        recognizer->stopContinuousRecognition();
        ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); }, 15000)) << events.snapshot().join('\n').toStdString();

        EXPECT_EQ(service.connectionCount(), connectionsBefore + 2) << "one resend";
        const auto& resend = service.lastConnection();
        EXPECT_EQ(resend.audio, countingAudio(0, int(pushedSamples))) << "nothing was confirmed: all of it again";
        EXPECT_TRUE(resend.audioEnded);
        if (c.whole) {
            QStringList sentences;
            for (int i = 0; i < 5; ++i)
                sentences << "final " + service.script.phrases[(firstPhrase + i) % service.script.phrases.size()].text;
            EXPECT_EQ(events.finals().join(" | ").toStdString(), sentences.join(" | ").toStdString());
            EXPECT_FALSE(events.hasPrefix("canceled")) << events.snapshot().join('\n').toStdString();
        } else {
            const QStringList canceled = events.snapshot().filter(QRegularExpression("^canceled "));
            ASSERT_EQ(canceled.size(), 1) << events.snapshot().join('\n').toStdString();
            EXPECT_TRUE(canceled.first().contains("语音服务没有响应")) << canceled.first().toStdString();
            EXPECT_TRUE(canceled.first().contains("1.0 s of sound no final covers")) << canceled.first().toStdString();
        }
        EXPECT_EQ(events.snapshot().count("stopped"), 1);
        recognizer.reset();
        events.items.clear();
        pushedSamples = 0;
    }
}

// A pause longer than the audio held for a resend, then the service closes
// the connection at its limit in the pause; the reconnect resends what is
// held and the speech after the pause is heard on it. Whether the service
// answers the long pause (a result with nothing recognised that covers it)
// or says nothing of it, a pause needs no answer: what the held bound lets
// go of it is no loss, and the session ends whole, with every sentence shown.
TEST_F(NetworkSpeech, APauseLongerThanTheAudioHeldForAResendThenAReconnect) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "the service answers the pause" : "the service says nothing of the pause");
        service.script.silenceIsNoSpeech = true;
        service.script.silenceAnswered = answered;
        const int firstPhrase = service.phrasesSent();
        const auto sentence = [&](int i) {
            return "final " + service.script.phrases[(firstPhrase + i) % service.script.phrases.size()].text;
        };
        const std::size_t first = service.connectionCount();
        startRecognizer();
        push(1000); // five sentences
        ASSERT_TRUE(waitUntil([&] { return events.finals().size() == 5; })) << events.snapshot().join('\n').toStdString();
        for (int second = 0; second < 31; ++second) {
            stream->write(QByteArray(32000, '\0'));
            pushedSamples += 16000;
            ASSERT_TRUE(waitUntil([&] { return service.connection(first).audio.size() == pushedSamples * 2; }));
        }
        service.closeAll(1000, "Exceeded maximum connection duration");
        ASSERT_TRUE(waitUntil([&] { return service.connectionCount() == first + 2 && service.connection(first + 1).riffSeen; }));
        const qint64 speechAgain = pushedSamples;
        push(1000); // five more
        ASSERT_TRUE(waitUntil([&] { return events.finals().size() == 10; })) << events.snapshot().join('\n').toStdString();
        recognizer->stopContinuousRecognition();
        ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); })) << events.snapshot().join('\n').toStdString();

        QStringList sentences;
        for (int i = 0; i < 10; ++i) sentences << sentence(i);
        EXPECT_EQ(events.finals().join(" | ").toStdString(), sentences.join(" | ").toStdString());
        EXPECT_EQ(events.snapshot().count("stopped"), 1);
        EXPECT_TRUE(service.connection(first + 1).audioEnded);
        EXPECT_FALSE(events.hasPrefix("canceled")) << events.snapshot().join('\n').toStdString();
        EXPECT_FALSE(events.hasPrefix("lost")) << events.snapshot().join('\n').toStdString();
        if (answered) {
            EXPECT_TRUE(service.connection(first + 1).audio.endsWith(countingAudio(speechAgain, 16000)));
            EXPECT_LT(service.connection(first + 1).audio.size(), 5 * 32000 + 32000 + 1)
                << "only what the service had not answered of the pause goes again";
        } else {
            EXPECT_EQ(service.connection(first + 1).audio, QByteArray(960000, '\0') + countingAudio(speechAgain, 16000))
                << "the last 30 s of the pause, then the speech";
        }
        recognizer.reset();
        events.clear();
        pushedSamples = 0;
    }
}

// A room's hum: samples within +-30 (about -55 dBFS), none repeating in a
// way a service could take for speech.
QByteArray humAudio(qint64 firstSample, int samples) {
    return audioOfSamples(firstSample, samples, [](qint64 k) { return quint16(qint16(k * 7919 % 61 - 30)); });
}

// The audio ends with a 2 s pause after the last sentence, every sentence's
// final received; the pause is digital silence or a room's hum. However the
// service answers the end (where the speech ended at the end of the audio,
// where the last sentence ended, not at all; the pause covered by a result
// with nothing recognised or not), the pause needs no answer: the session
// ends whole, with nothing sent again.
TEST_F(NetworkSpeech, APauseBeforeTheStopNeedsNoAnswer) {
    using End = FakeSpeechService::EndDetected;
    const struct {
        const char* name;
        End endDetected;
        bool silenceAnswered;
        bool hum;
    } cases[] = {
        {"the end of the speech given at the end of the audio", End::Honest, false, false},
        {"no end of the speech; the pause answered with nothing recognised", End::Absent, true, false},
        {"the end of the speech given where the last sentence ended", End::WhereTheSpeechEnded, false, false},
        {"no end of the speech, and the pause not answered", End::Absent, false, false},
        {"a room's hum, not answered", End::Absent, false, true},
        {"a room's hum, the end of the speech where the last sentence ended", End::WhereTheSpeechEnded, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.script.silenceIsNoSpeech = true;
        service.script.silenceAmplitude = 30;
        service.script.silenceAnswered = c.silenceAnswered;
        service.arrangeConnection = [&c](std::size_t, FakeSpeechService::Connection& connection) {
            connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
            connection.behaviour->endDetected = c.endDetected;
        };
        const std::size_t first = service.connectionCount();
        startRecognizer();
        push(1000); // five sentences
        for (int i = 0; i < 100; ++i) { // 2 s of pause
            stream->write(c.hum ? humAudio(pushedSamples, 320) : QByteArray(640, '\0'));
            pushedSamples += 320;
        }
        ASSERT_TRUE(waitUntil([&] { return service.connection(first).audio.size() == pushedSamples * 2; }));
        recognizer->stopContinuousRecognition();
        ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); })) << events.snapshot().join('\n').toStdString();
        EXPECT_EQ(events.finals().size(), 5);
        EXPECT_EQ(service.connectionCount(), first + 1) << "no new connection";
        EXPECT_FALSE(events.hasPrefix("canceled")) << events.snapshot().join('\n').toStdString();
        EXPECT_EQ(service.connection(first).audioTaken, pushedSamples * 2) << "nothing sent again";
        recognizer.reset();
        service.arrangeConnection = nullptr;
        events.clear();
        pushedSamples = 0;
    }
}

// The audio of the connections from `firstConnection` on as it reached the
// service, turns and resends included, counted sample by sample (counting
// audio, shorter than the counter's wrap): how often each sample went.
std::map<quint16, int> uploadsPerSample(FakeSpeechService& service, std::size_t firstConnection) {
    std::map<quint16, int> counts;
    for (std::size_t i = firstConnection; i < service.connectionCount(); ++i)
        for (const auto& m : service.connection(i).messages) {
            if (m.path != "audio") continue;
            const QByteArray audio = m.body.startsWith("RIFF") ? m.body.mid(44) : m.body;
            for (qsizetype at = 0; at + 1 < audio.size(); at += 2)
                ++counts[quint16(quint8(audio[at]) | (quint8(audio[at + 1]) << 8))];
        }
    return counts;
}

// Where the service says the speech ended is no answer to the audio before
// it: the finals for it may still be on their way. When the stop's wait
// ends, or the connection goes, between that end of speech and the last
// sentence's final, what the finals did not cover goes once more on a new
// connection, and the session ends whole only once that connection has
// answered it, with every sentence shown.
TEST_F(NetworkSpeech, AnEndOfSpeechIsNoAnswerUntilItsFinalsCome) {
    const struct {
        const char* name;
        std::function<void(FakeSpeechService::Behaviour&)> first;
    } cases[] = {
        {"the stop's wait ends before the last final comes",
         [](FakeSpeechService::Behaviour& b) { b.lastFinalsDelayMs = 60000; }},
        {"the connection is cut after the end of speech",
         [](FakeSpeechService::Behaviour& b) { b.cutAfterEndDetected = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t first = service.connectionCount();
        service.arrangeConnection = [&c, first](std::size_t index, FakeSpeechService::Connection& connection) {
            connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
            if (index == first) c.first(*connection.behaviour);
        };
        startRecognizer();
        push(1100); // five sentences of 0.2 s, and a sixth of 0.1 s answered at the end
        ASSERT_TRUE(waitUntil([&] { return events.finals().size() == 5; })) << events.snapshot().join('\n').toStdString();
        recognizer->stopContinuousRecognition();
        ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); }, 15000)) << events.snapshot().join('\n').toStdString();
        EXPECT_FALSE(events.hasPrefix("canceled")) << events.snapshot().join('\n').toStdString();
        EXPECT_EQ(events.finals().size(), 6) << events.snapshot().join('\n').toStdString();
        ASSERT_EQ(service.connectionCount(), first + 2) << "the last sentence once more";
        EXPECT_EQ(service.lastConnection().audio, countingAudio(16000, 1600));
        recognizer.reset();
        service.arrangeConnection = nullptr;
        events.clear();
        pushedSamples = 0;
    }
}

// A final whose time ends a sample past what its turn sent is shown, and
// confirms what the turn sent: with or without an end of speech, every
// sentence is shown and nothing goes again.
TEST_F(NetworkSpeech, AFinalEndingPastWhatTheTurnSentIsShownAndConfirmsWhatWasSent) {
    using End = FakeSpeechService::EndDetected;
    for (const End end : {End::Honest, End::Absent}) {
        SCOPED_TRACE(end == End::Honest ? "with an end of speech" : "without one");
        const std::size_t first = service.connectionCount();
        service.arrangeConnection = [end](std::size_t, FakeSpeechService::Connection& connection) {
            connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
            connection.behaviour->overshootSamples = 1;
            connection.behaviour->endDetected = end;
        };
        startRecognizer();
        push(1000);
        recognizer->stopContinuousRecognition();
        ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); }, 15000)) << events.snapshot().join('\n').toStdString();
        EXPECT_FALSE(events.hasPrefix("canceled")) << events.snapshot().join('\n').toStdString();
        EXPECT_EQ(events.finals().size(), 5) << events.snapshot().join('\n').toStdString();
        ASSERT_EQ(service.connectionCount(), first + 1);
        EXPECT_EQ(service.connection(first).turns, 1) << "no turn again";
        EXPECT_EQ(service.connection(first).audioTaken, pushedSamples * 2) << "nothing sent again";
        recognizer.reset();
        service.arrangeConnection = nullptr;
        events.clear();
        pushedSamples = 0;
    }
}

// A service that confirms one sample on each connection (a final with
// nothing recognised) and then closes it at its limit makes no progress:
// after four reconnects in a row the session is told, as with none.
TEST_F(NetworkSpeech, ASampleConfirmedNowAndThenIsNoProgressForTheReconnects) {
    service.arrangeConnection = [](std::size_t, FakeSpeechService::Connection& connection) {
        connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
        connection.behaviour->noMatchFirstSamples = 1;
        connection.behaviour->closeAfterBytes = 1600;
    };
    startRecognizer();
    // Audio keeps coming, as from a microphone, until the session is told or
    // far more connections than the reconnects allow were made.
    while (!events.hasPrefix("canceled") && service.connectionCount() < 12) {
        push(100);
        runEventLoopFor(20);
    }
    ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); })) << service.connectionCount();
    EXPECT_EQ(service.connectionCount(), 5u) << "the first and four reconnects";
    const QStringList canceled = events.withPrefix("canceled ");
    ASSERT_EQ(canceled.size(), 1) << events.snapshot().join('\n').toStdString();
    EXPECT_TRUE(canceled.first().contains("5 connections ended within 60 s"))
        << canceled.first().toStdString();
}

// A first connection takes the audio and never answers, and stays open: what
// the held bound lets go is told while the session goes on, not at its end.
TEST_F(NetworkSpeech, AudioLetGoInsideAnOpenTurnIsToldAsItGoes) {
    service.faults.deafConnections = 1;
    startRecognizer();
    for (int second = 0; second < 35; ++second) {
        push(1000);
        ASSERT_TRUE(waitUntil([&] { return service.connection(0).audio.size() == pushedSamples * 2; }));
    }
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(events.mutex);
        return events.lostSeconds >= 5.0 - 1e-9;
    })) << events.snapshot().join('\n').toStdString();
    EXPECT_FALSE(events.has("stopped"));
    EXPECT_FALSE(service.connection(0).closed) << "told while the turn is open";
    {
        std::lock_guard lock(events.mutex);
        EXPECT_DOUBLE_EQ(events.lostSeconds, 5.0);
    }
    recognizer.reset();
}

// A service whose recogniser stops (after its first sentence, or before any
// with only a final with nothing recognised at 0 for 0) but still answers
// the end of the audio: where the speech ended, at the end of the audio, and
// the turn's end. That is no answer to the sound no final covered: it goes
// once more on a new connection, and the session ends whole when that one
// answers it, and cancelled, naming exactly the sound never confirmed, when
// every connection stalls so.
TEST_F(NetworkSpeech, AStalledRecogniserIsNeverTakenForAPause) {
    const struct {
        const char* name;
        int stallAfterFinals;
        bool noMatchAtTheEnd;
        bool everyConnection;
        int finals;          // shown in all
        double unheard;      // 0: whole
        qint64 resendFrom;   // the sample the resend starts at
    } cases[] = {
        {"it stops after its first sentence; the next connection answers", 1, false, false, 5, 0, 3200},
        {"it answers only nothing recognised at 0 for 0; the next connection answers", 0, true, false, 5, 0, 0},
        {"every connection stops after its first sentence", 1, false, true, 2, 0.6, 3200},
        {"every connection answers only nothing recognised at 0 for 0", 0, true, true, 0, 1.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t first = service.connectionCount();
        service.arrangeConnection = [&c, first](std::size_t index, FakeSpeechService::Connection& connection) {
            connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
            if (index == first || c.everyConnection) {
                connection.behaviour->stallAfterFinals = c.stallAfterFinals;
                connection.behaviour->noMatchAtTheEnd = c.noMatchAtTheEnd;
            }
        };
        startRecognizer();
        push(1000); // five sentences
        ASSERT_TRUE(waitUntil([&] { return service.connection(first).audio.size() == pushedSamples * 2; }));
        recognizer->stopContinuousRecognition();
        ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); }, 10000)) << events.snapshot().join('\n').toStdString();

        EXPECT_EQ(events.finals().size(), c.finals) << events.snapshot().join('\n').toStdString();
        ASSERT_EQ(service.connectionCount(), first + 2) << "one resend";
        EXPECT_EQ(service.lastConnection().audio, countingAudio(c.resendFrom, int(pushedSamples - c.resendFrom)));
        const QStringList canceled = events.withPrefix("canceled ");
        if (c.unheard == 0) {
            EXPECT_TRUE(canceled.isEmpty()) << events.snapshot().join('\n').toStdString();
        } else {
            ASSERT_EQ(canceled.size(), 1) << events.snapshot().join('\n').toStdString();
            EXPECT_TRUE(canceled.first().contains(QString("%1 s of sound no final covers").arg(c.unheard, 0, 'f', 1)))
                << canceled.first().toStdString();
            EXPECT_DOUBLE_EQ(events.unheardSeconds, c.unheard);
            EXPECT_DOUBLE_EQ(events.audioSeconds, 1.0);
        }
        EXPECT_EQ(events.snapshot().count("stopped"), 1);
        recognizer.reset();
        service.arrangeConnection = nullptr;
        events.clear();
        pushedSamples = 0;
    }
}

// More than the held 30 s goes before the service answers any of it, and
// its finals then come 0.3 to 0.5 s late, as services answer: a pause of
// 30 s it leaves unanswered and the first sentences after it, or one
// sentence of 31 s. What the held bound lets go is a pause, or sound whose
// final is on its way: the user is told nothing and the session ends whole.
TEST_F(NetworkSpeech, MoreThanTheHeldAudioAnsweredLateIsWhole) {
    const struct {
        const char* name;
        int pauseSeconds, speechMs;
        qint64 bytesPerPhrase;
        int delayMs, finals;
    } cases[] = {
        {"a pause of 30 s, then five sentences answered 0.3 s late", 30, 1000, 6400, 300, 5},
        {"a pause of 30 s, then five sentences answered 0.5 s late", 30, 1000, 6400, 500, 5},
        {"one sentence of 31 s answered 0.4 s late", 0, 31000, 31 * 32000, 400, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.script.silenceIsNoSpeech = true;
        service.script.bytesPerPhrase = c.bytesPerPhrase;
        service.arrangeConnection = [&c](std::size_t, FakeSpeechService::Connection& connection) {
            connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
            connection.behaviour->answerDelayMs = c.delayMs;
        };
        const std::size_t first = service.connectionCount();
        startRecognizer();
        for (int second = 0; second < c.pauseSeconds; ++second) {
            stream->write(QByteArray(32000, '\0'));
            pushedSamples += 16000;
            ASSERT_TRUE(waitUntil([&] { return service.connection(first).audio.size() == pushedSamples * 2; }));
        }
        for (int i = 0; i < c.speechMs / 100; ++i) { // at a microphone's pace
            push(100);
            runEventLoopFor(c.pauseSeconds ? 100 : 5);
        }
        ASSERT_TRUE(waitUntil([&] { return events.finals().size() == c.finals; }, 10000))
            << events.snapshot().join('\n').toStdString();
        recognizer->stopContinuousRecognition();
        ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); })) << events.snapshot().join('\n').toStdString();
        EXPECT_FALSE(events.hasPrefix("lost")) << events.snapshot().join('\n').toStdString();
        EXPECT_FALSE(events.hasPrefix("canceled")) << events.snapshot().join('\n').toStdString();
        EXPECT_EQ(service.connectionCount(), first + 1);
        recognizer.reset();
        service.arrangeConnection = nullptr;
        events.clear();
        pushedSamples = 0;
    }
    service.script.bytesPerPhrase = 6400;
}

// One sentence of 31 s whose final comes 4 s late, past the wait for it: the
// second the held bound let go is told lost while the session runs, and the
// final that then covers it takes it back, told to the owner as a loss below
// 0 as soon as the final comes: the session ends whole.
TEST_F(NetworkSpeech, AFinalThatCoversSoundToldLostTakesItBackFromTheVerdict) {
    service.script.bytesPerPhrase = 31 * 32000;
    service.arrangeConnection = [](std::size_t, FakeSpeechService::Connection& connection) {
        connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
        connection.behaviour->answerDelayMs = 4000;
    };
    startRecognizer();
    for (int i = 0; i < 310; ++i) {
        push(100);
        runEventLoopFor(5);
    }
    ASSERT_TRUE(waitUntil([&] { return events.hasPrefix("lost"); }, 10000)) << events.snapshot().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return events.finals().size() == 1; }, 10000)) << events.snapshot().join('\n').toStdString();
    // Told as it went, in one or more parts; taken back at once, all of it.
    const auto lost = [&] {
        double told = 0, back = 0;
        for (const QString& event : events.withPrefix("lost ")) {
            const double seconds = event.section(' ', 1, 1).toDouble();
            (seconds > 0 ? told : back) += seconds;
        }
        return std::pair{told, back};
    };
    ASSERT_TRUE(waitUntil([&] { return lost().second < 0; }, 5000)) << events.snapshot().join('\n').toStdString();
    EXPECT_GT(lost().first, 0);
    EXPECT_NEAR(lost().second, -lost().first, 0.15) << events.snapshot().join('\n').toStdString();
    recognizer->stopContinuousRecognition();
    ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); }, 10000)) << events.snapshot().join('\n').toStdString();
    EXPECT_FALSE(events.hasPrefix("canceled")) << events.snapshot().join('\n').toStdString();
    EXPECT_EQ(service.connectionCount(), 1u);
    service.script.bytesPerPhrase = 6400;
}

// However little or much each connection confirms, and whether audio waited
// or not, a service that closes every connection soon gets a handful of
// tries: the fifth end within a minute cancels the session.
TEST_F(NetworkSpeech, ConnectionsThatEndSoonAreBoundedWhateverEachConfirms) {
    const struct {
        const char* name;
        bool audio;
        std::function<void(FakeSpeechService&)> arrange;
    } cases[] = {
        {"each confirms 0.1 s as nothing recognised and closes after 0.3 s", true,
         [](FakeSpeechService& s) {
             s.arrangeConnection = [](std::size_t, FakeSpeechService::Connection& connection) {
                 connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
                 connection.behaviour->noMatchFirstSamples = 1600;
                 connection.behaviour->closeAfterBytes = 9600;
             };
         }},
        {"each closes at its idle limit with nothing waiting", false,
         [](FakeSpeechService& s) { s.faults.idleTimeoutMs = 50; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(service);
        const std::size_t first = service.connectionCount();
        startRecognizer();
        while (!events.hasPrefix("canceled") && service.connectionCount() < first + 12) {
            if (c.audio) push(100);
            runEventLoopFor(20);
        }
        ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); })) << service.connectionCount() - first;
        EXPECT_EQ(service.connectionCount(), first + 5) << "the first and four reconnects";
        const QStringList canceled = events.withPrefix("canceled ");
        ASSERT_EQ(canceled.size(), 1) << events.snapshot().join('\n').toStdString();
        EXPECT_TRUE(canceled.first().contains("与语音服务的连接已断开")) << canceled.first().toStdString();
        EXPECT_TRUE(canceled.first().contains("5 connections ended within 60 s")) << canceled.first().toStdString();
        recognizer.reset();
        service.arrangeConnection = nullptr;
        service.faults = {};
        events.clear();
        pushedSamples = 0;
    }
}

// The connection goes with 30 s held, and the next one is slow to connect:
// audio the held bound lets go meanwhile is told while the reconnect is
// still connecting, not when it opens; the session then goes on, and ends
// cancelled naming exactly that second.
TEST_F(NetworkSpeech, AudioLostWhileReconnectingIsToldAsItGoes) {
    service.faults.deafConnections = 1;
    startRecognizer();
    for (int second = 0; second < 30; ++second) {
        push(1000);
        ASSERT_TRUE(waitUntil([&] { return service.connection(0).audio.size() == pushedSamples * 2; }));
    }
    service.faults.upgradeDelayMs = 3000;
    service.closeAll(1000, "Exceeded maximum connection duration");
    ASSERT_TRUE(waitUntil([&] { return service.connection(0).closed; }));
    runEventLoopFor(100); // the reconnect is under way
    push(1000);
    const auto told = [&] {
        std::lock_guard lock(events.mutex);
        return events.lostSeconds;
    };
    ASSERT_TRUE(waitUntil([&] { return told() >= 1.0 - 1e-9 || service.connectionCount() > 1; }));
    EXPECT_DOUBLE_EQ(told(), 1.0) << events.snapshot().join('\n').toStdString();
    EXPECT_EQ(service.connectionCount(), 1u) << "told while the reconnect was still connecting";
    ASSERT_TRUE(waitUntil([&] { return events.finals().size() == 150; }, 20000)) << events.finals().size();
    recognizer->stopContinuousRecognition();
    ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); })) << events.snapshot().join('\n').toStdString();
    const QStringList canceled = events.withPrefix("canceled ");
    ASSERT_EQ(canceled.size(), 1) << events.snapshot().join('\n').toStdString();
    EXPECT_DOUBLE_EQ(events.unheardSeconds, 1.0);
    EXPECT_DOUBLE_EQ(events.audioSeconds, 31.0);
}

// A result of a status no client knows is a protocol error: the session is
// cancelled saying so, and its audio is not counted as heard.
TEST_F(NetworkSpeech, AnUnknownRecognitionStatusIsAProtocolError) {
    service.arrangeConnection = [](std::size_t, FakeSpeechService::Connection& connection) {
        connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
        connection.behaviour->finalStatus = "SomethingNew";
    };
    startRecognizer();
    push(1000);
    recognizer->stopContinuousRecognition();
    ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); })) << events.snapshot().join('\n').toStdString();
    const QStringList canceled = events.withPrefix("canceled ");
    ASSERT_EQ(canceled.size(), 1) << events.snapshot().join('\n').toStdString();
    EXPECT_TRUE(canceled.first().contains("语音服务出错")) << canceled.first().toStdString();
    EXPECT_TRUE(canceled.first().contains("protocol error: a result with the unknown RecognitionStatus \"SomethingNew\""))
        << canceled.first().toStdString();
    EXPECT_TRUE(events.finals().isEmpty());
    EXPECT_EQ(service.connectionCount(), 1u) << "no second try";
    EXPECT_DOUBLE_EQ(events.unheardSeconds, 1.0);
}

// No sample goes more than twice, counted sample by sample from what reached
// the service, however the service ends its turns and connections.
TEST_F(NetworkSpeech, NoSampleGoesMoreThanTwice) {
    const struct {
        const char* name;
        std::function<void(std::size_t, FakeSpeechService::Behaviour&)> arrange;
    } cases[] = {
        {"every turn ended as it begins",
         [](std::size_t, FakeSpeechService::Behaviour& b) { b.endTurnsAtOnce = true; }},
        {"a drop, then every turn ended as it begins",
         [](std::size_t index, FakeSpeechService::Behaviour& b) {
             if (index % 2 == 0) b.dropAfterBytes = 9600;
             else b.endTurnsAtOnce = true;
         }},
        {"every connection closed at its limit after a sentence's time",
         [](std::size_t, FakeSpeechService::Behaviour& b) {
             b.closeAfterBytes = 6400;
             b.deaf = true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t first = service.connectionCount();
        service.arrangeConnection = [&c, first](std::size_t index, FakeSpeechService::Connection& connection) {
            connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
            c.arrange(index - first, *connection.behaviour);
        };
        startRecognizer();
        for (int i = 0; i < 30; ++i) { // 3 s
            push(100);
            runEventLoopFor(5);
        }
        recognizer->stopContinuousRecognition();
        ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); }, 20000)) << events.snapshot().join('\n').toStdString();
        const auto counts = uploadsPerSample(service, first);
        int most = 0;
        for (const auto& [sample, times] : counts) most = qMax(most, times);
        EXPECT_LE(most, 2) << "a sample went " << most << " times";
        recognizer.reset();
        service.arrangeConnection = nullptr;
        events.clear();
        pushedSamples = 0;
    }
}

// The service ends the turn on its own (after a sentence) just as the end
// of the audio goes out: its turn.end carries the request id the end went
// under, but answers only what it heard before, whatever it says of where
// the speech ended (at the end of what it heard, nothing, or no time), and
// whether it comes at once or as a service answers, late, after the stop.
// A turn's end confirms nothing: the sentences the service did not answer go
// once more, with the end, on a new connection. The session ends whole when
// that is heard, and is cancelled, naming exactly the sound not confirmed,
// when the service ends every turn early.
TEST_F(NetworkSpeech, ATurnTheServiceEndsOnItsOwnAsTheEndGoesOutDoesNotAnswerTheEnd) {
    using End = FakeSpeechService::EndDetected;
    const struct {
        const char* name;
        End endDetected;
        int ownTurnEnds;
        int answerDelayMs;
        bool whole;
    } cases[] = {
        {"it says where the speech ended, in that turn only", End::Honest, 1, 0, true},
        {"it says where the speech ended, 0.3 s late, in that turn only", End::Honest, 1, 300, true},
        {"it says nothing of where the speech ended, in that turn only", End::Absent, 1, 0, true},
        {"where it says the speech ended cannot be read, in that turn only", End::Malformed, 1, 0, true},
        {"it ends every turn after a sentence, saying where the speech ended", End::Honest, -1, 0, false},
        {"it ends every turn after a sentence, saying nothing of where the speech ended", End::Absent, -1, 0, false},
        {"it ends every turn after a sentence, where the speech ended unreadable", End::Malformed, -1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.faults.endTurnAfterPhrases = 1;
        service.faults.ownTurnEnds = c.ownTurnEnds;
        const std::size_t connectionsBefore = service.connectionCount();
        service.arrangeConnection = [&c, connectionsBefore](std::size_t index, FakeSpeechService::Connection& connection) {
            connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
            connection.behaviour->endDetected = c.endDetected;
            if (index == connectionsBefore) connection.behaviour->answerDelayMs = c.answerDelayMs;
        };
        const int firstPhrase = service.phrasesSent();
        startRecognizer();
        // Five sentences and the end go out before the service reads any of
        // it (it runs on this thread).
        push(1000);
        recognizer->stopContinuousRecognition();
        ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); }, 10000)) << events.snapshot().join('\n').toStdString();

        const QStringList canceled = events.withPrefix("canceled ");
        ASSERT_EQ(service.connectionCount(), connectionsBefore + 2) << "the rest goes on a new connection";
        const auto& connection = service.connection(connectionsBefore);
        EXPECT_EQ(connection.audio, countingAudio(0, 3200)) << "the first turn heard one sentence";
        const auto& resend = service.connection(connectionsBefore + 1);
        EXPECT_EQ(resend.audio.left(6400), countingAudio(3200, 3200)) << "the rest from where it was not confirmed";
        EXPECT_EQ(resend.audioTaken, pushedSamples * 2 - 6400) << "the rest once more, once";
        if (c.whole) {
            QStringList sentences;
            for (int i = 0; i < 5; ++i)
                sentences << "final " + service.script.phrases[(firstPhrase + i) % service.script.phrases.size()].text;
            EXPECT_EQ(events.finals().join(" | ").toStdString(), sentences.join(" | ").toStdString());
            EXPECT_TRUE(canceled.isEmpty()) << events.snapshot().join('\n').toStdString();
            EXPECT_EQ(resend.audio, countingAudio(3200, int(pushedSamples) - 3200));
        } else {
            EXPECT_EQ(events.finals().size(), 2);
            ASSERT_EQ(canceled.size(), 1) << events.snapshot().join('\n').toStdString();
            EXPECT_TRUE(canceled.first().contains("语音服务没有识别出全部语音")) << canceled.first().toStdString();
            // Two sentences of 0.2 s heard, one on each connection.
            EXPECT_TRUE(canceled.first().contains("0.6 s of sound no final covers, after the last final")) << canceled.first().toStdString();
            EXPECT_DOUBLE_EQ(events.unheardSeconds, 0.6);
            EXPECT_DOUBLE_EQ(events.audioSeconds, 1.0);
        }
        EXPECT_EQ(events.snapshot().count("stopped"), 1);
        recognizer.reset();
        service.arrangeConnection = nullptr;
        events.clear();
        pushedSamples = 0;
    }
    service.faults = {};
}

// A service that ends every turn as it begins, hearing nothing. Each turn
// after one it ended carries again what the service did not confirm, as far
// as the uploads stay within twice the audio (what cannot go again is let go
// and told), and the turns go no faster than the audio comes. A session of
// which nothing was heard is cancelled, never complete.
TEST_F(NetworkSpeech, AServiceThatEndsEveryTurnAtOnceGetsTheAudioBoundedTimesAndTheSessionFails) {
    service.faults.endTurnsAtOnce = true;
    startRecognizer();
    const int messages = 100; // 10 s
    for (int i = 0; i < messages; ++i) {
        push(100);
        runEventLoopFor(2);
    }
    recognizer->stopContinuousRecognition();
    ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); }, 15000)) << events.snapshot().join('\n').toStdString();

    qint64 taken = 0;
    int turns = 0;
    for (std::size_t i = 0; i < service.connectionCount(); ++i) {
        taken += service.connection(i).audioTaken;
        turns += service.connection(i).turns;
    }
    EXPECT_LE(taken, 2 * pushedSamples * 2) << "at most twice, the turns and the stop's together";
    EXPECT_LE(turns, 1 + 2 * messages + 2) << "the first, two a message of audio, the stop's and the resend's";
    EXPECT_EQ(service.connectionCount(), 1u) << "all of it went twice: nothing goes on a new connection";
    EXPECT_TRUE(events.finals().isEmpty());
    const QStringList canceled = events.snapshot().filter(QRegularExpression("^canceled "));
    ASSERT_EQ(canceled.size(), 1) << events.snapshot().join('\n').toStdString();
    EXPECT_TRUE(canceled.first().contains("语音服务没有识别出全部语音")) << canceled.first().toStdString();
    EXPECT_TRUE(canceled.first().contains("10.0 s of sound no final covers, from 00:00")) << canceled.first().toStdString();
    EXPECT_DOUBLE_EQ(events.unheardSeconds, 10.0);
    EXPECT_DOUBLE_EQ(events.audioSeconds, 10.0);
    // What went unheard past the uploads' bound was told as it went.
    EXPECT_GT(events.lostSeconds, 0);
    EXPECT_LE(events.lostSeconds, 10.0 + 1e-9);
    EXPECT_EQ(events.snapshot().count("stopped"), 1);
}

// The first connection takes 40 s of audio and answers none of it; then the
// service closes it at its limit. The last 30 s were held and go again on the
// next connection, which answers them; the 10 s before them are gone. The
// owner is told as they go, with the amount, and the session ends
// cancelled, naming it: never complete.
TEST_F(NetworkSpeech, AudioLetGoPastTheHeldBoundIsToldWithItsAmount) {
    service.faults.deafConnections = 1;
    startRecognizer();
    for (int second = 0; second < 40; ++second) {
        push(1000);
        ASSERT_TRUE(waitUntil([&] { return service.connection(0).audio.size() == pushedSamples * 2; }));
    }
    service.closeAll(1000, "Exceeded maximum connection duration");
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(events.mutex);
        return events.lostSeconds >= 10.0 - 1e-9;
    })) << events.snapshot().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return events.finals().size() == 150; }, 20000)) << events.finals().size();
    recognizer->stopContinuousRecognition();
    ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); })) << events.snapshot().join('\n').toStdString();

    const QStringList canceled = events.withPrefix("canceled ");
    ASSERT_EQ(canceled.size(), 1) << events.snapshot().join('\n').toStdString();
    EXPECT_TRUE(canceled.first().contains("10.0 s of sound no final covers")) << canceled.first().toStdString();
    EXPECT_DOUBLE_EQ(events.unheardSeconds, 10.0);
    EXPECT_DOUBLE_EQ(events.audioSeconds, 40.0);
    EXPECT_DOUBLE_EQ(events.lostSeconds, 10.0);
    ASSERT_EQ(service.connectionCount(), 2u);
    EXPECT_EQ(service.connection(1).audio, countingAudio(pushedSamples - 480000, 480000)) << "the last 30 s again";
}

// The connection drops in the first sentence; on the next one the service
// ends every turn as it begins, hearing nothing. What went twice and is
// still unheard cannot go a third time: it is let go and told with its
// amount, and the session ends cancelled, naming what was not confirmed,
// never complete, with the audio uploaded at most twice in all, the
// reconnect's resend included.
TEST_F(NetworkSpeech, AudioCarriedTwiceUnheardIsToldAndTheUploadsStayWithinTwiceTheAudio) {
    service.faults.dropAfterPartials = 1;
    service.arrangeConnection = [](std::size_t index, FakeSpeechService::Connection& connection) {
        if (index == 0) return;
        connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
        connection.behaviour->endTurnsAtOnce = true;
    };
    startRecognizer();
    for (int i = 0; i < 10; ++i) {
        push(100);
        runEventLoopFor(20);
    }
    ASSERT_TRUE(waitUntil([&] { return service.connectionCount() >= 2 && service.lastConnection().turns >= 2; }));
    recognizer->stopContinuousRecognition();
    ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); }, 15000)) << events.snapshot().join('\n').toStdString();

    const QStringList canceled = events.withPrefix("canceled ");
    ASSERT_EQ(canceled.size(), 1) << events.snapshot().join('\n').toStdString();
    EXPECT_TRUE(canceled.first().contains(QString("%1 s of sound no final covers").arg(events.unheardSeconds, 0, 'f', 1)))
        << canceled.first().toStdString();
    EXPECT_DOUBLE_EQ(events.unheardSeconds, 1.0) << "the service confirmed nothing";
    EXPECT_DOUBLE_EQ(events.audioSeconds, 1.0);
    EXPECT_GT(events.lostSeconds, 0) << events.snapshot().join('\n').toStdString();
    qint64 uploaded = 0;
    for (std::size_t i = 0; i < service.connectionCount(); ++i) uploaded += service.connection(i).audioTaken;
    EXPECT_LE(uploaded, 2 * pushedSamples * 2);
    EXPECT_EQ(events.snapshot().count("stopped"), 1);
}

// The service closes every connection at its limit before it has answered
// any audio. The backend reconnects after a pause that doubles each time,
// and after four such reconnects in a row tells the owner, with the amount
// not confirmed, rather than reconnect without end.
TEST_F(NetworkSpeech, ClosesBeforeAnyAudioIsConfirmedReconnectPacedThenTheSessionIsTold) {
    service.faults.closeAfterBytes = 1600; // a sentence takes 6400
    startRecognizer();
    QElapsedTimer clock;
    clock.start();
    // Audio keeps coming, as from a microphone, until the session is told:
    // what a connection held goes once it was carried twice, so a later
    // reconnect has only new audio to send, and reconnects slowed by a busy
    // machine would otherwise find none and never reach the limit.
    while (!events.hasPrefix("canceled") && clock.elapsed() < 30000) {
        push(100);
        runEventLoopFor(20);
    }
    ASSERT_TRUE(events.hasPrefix("canceled")) << service.connectionCount();
    runEventLoopFor(100);
    EXPECT_GE(clock.elapsed(), 20 + 40 + 80 + 160) << "the pauses between the reconnects";
    EXPECT_EQ(service.connectionCount(), 5u) << "the first and four reconnects";
    const QStringList canceled = events.withPrefix("canceled ");
    ASSERT_EQ(canceled.size(), 1);
    EXPECT_TRUE(canceled.first().contains("与语音服务的连接已断开")) << canceled.first().toStdString();
    EXPECT_TRUE(canceled.first().contains("5 connections ended within 60 s"))
        << canceled.first().toStdString();
    EXPECT_GT(events.unheardSeconds, 0);
    EXPECT_TRUE(events.finals().isEmpty());
    qint64 uploaded = 0;
    for (std::size_t i = 0; i < service.connectionCount(); ++i) uploaded += service.connection(i).audioTaken;
    EXPECT_LE(uploaded, 2 * qint64(events.audioSeconds * 32000 + 0.5));
}

// Times no audio can have: an end of speech that is no time (negative, a
// string, a fraction), an end of speech far past the audio in a turn the
// service ended on its own, results far past the audio or out of any range.
// Each is refused: it confirms nothing and cancels nothing, so what was
// heard stands and what it claimed goes again or is told. And audio that is
// not a whole millisecond long is confirmed to its last sample.
TEST_F(NetworkSpeech, TimesNoAudioCanHaveAreRefusedWithoutCancellingWhatWasHeard) {
    using End = FakeSpeechService::EndDetected;
    const struct {
        const char* name;
        std::function<void(FakeSpeechService&)> arrange;
        End endDetected;
        bool resultsBeyond;
        int sessions;  // one a malformed value
        bool whole;
        int finals;
        int oddBytes;  // after 1 s of audio
    } cases[] = {
        {"an end of speech no time can be (-1, \"NaN\", 1.5, \"123\")", nullptr, End::Malformed, false, 4, true, 5, 0},
        {"an end of speech far past the audio, in a turn the service ended as the end went out",
         [](FakeSpeechService& s) {
             s.faults.endTurnAfterPhrases = 1;
             s.faults.ownTurnEnds = 1;
         },
         End::Late, false, 1, true, 5, 0},
        {"results far past the audio", nullptr, End::Absent, true, 1, false, 0, 0},
        {"results out of any range", [](FakeSpeechService& s) { s.faults.resultOffset = 1e300; }, End::Absent, false, 1,
         false, 0, 0},
        {"audio that is not a whole millisecond", nullptr, End::Honest, false, 1, true, 6, 16},
    };
    for (const auto& c : cases) {
        for (int session = 0; session < c.sessions; ++session) {
            SCOPED_TRACE(std::string(c.name) + ", session " + std::to_string(session));
            service.faults = {};
            if (c.arrange) c.arrange(service);
            service.arrangeConnection = [&c](std::size_t, FakeSpeechService::Connection& connection) {
                connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
                connection.behaviour->endDetected = c.endDetected;
                connection.behaviour->resultsBeyondTheAudio = c.resultsBeyond;
            };
            startRecognizer();
            push(1000);
            if (c.oddBytes) {
                stream->write(countingAudio(pushedSamples, c.oddBytes / 2));
                pushedSamples += c.oddBytes / 2;
            }
            recognizer->stopContinuousRecognition();
            ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); }, 10000)) << events.snapshot().join('\n').toStdString();
            EXPECT_EQ(events.finals().size(), c.finals) << events.snapshot().join('\n').toStdString();
            const QStringList canceled = events.withPrefix("canceled ");
            if (c.whole) {
                EXPECT_TRUE(canceled.isEmpty()) << events.snapshot().join('\n').toStdString();
            } else {
                ASSERT_EQ(canceled.size(), 1) << events.snapshot().join('\n').toStdString();
                EXPECT_TRUE(canceled.first().contains("1.0 s of sound no final covers")) << canceled.first().toStdString();
                EXPECT_FALSE(canceled.first().contains("protocol error")) << canceled.first().toStdString();
                EXPECT_DOUBLE_EQ(events.unheardSeconds, 1.0);
            }
            EXPECT_EQ(events.snapshot().count("stopped"), 1);
            recognizer.reset();
            service.arrangeConnection = nullptr;
            events.clear();
            pushedSamples = 0;
        }
    }
    service.faults = {};
}

TEST_F(NetworkSpeech, AStreamClosedWhileConnectingSendsItsAudioAndEnds) {
    stream = std::make_shared<PushAudioInputStream>();
    auto config = SpeechConfig::fromAuthorizationToken("key-1", "westeurope");
    recognizer = SpeechRecognizer::create(config, AudioConfig::fromStreamInput(stream));
    events.attach(*recognizer);
    recognizer->startContinuousRecognition();
    push(60); // less than one message
    stream->close();
    ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); })) << events.snapshot().join('\n').toStdString();
    EXPECT_EQ(audioMessageSizes(service.connection(0)), (QList<qsizetype>{1920, 0}));
    EXPECT_TRUE(service.connection(0).audioEnded);
}

// The owner stops while the connection is still opening, with audio pushed:
// the audio goes on that connection and the session ends once the service
// has answered it, not at once with the audio never sent.
TEST_F(NetworkSpeech, AStopWhileConnectingSendsTheAudioPushed) {
    startRecognizerWithoutWaiting();
    push(400); // two sentences
    recognizer->stopContinuousRecognition();
    ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); })) << events.snapshot().join('\n').toStdString();
    EXPECT_EQ(events.finals().join(" | ").toStdString(), "final first sentence | final second sentence");
    EXPECT_FALSE(events.hasPrefix("canceled"));
    ASSERT_EQ(service.connectionCount(), 1u);
    EXPECT_EQ(service.connection(0).audio, countingAudio(0, int(pushedSamples)));
    EXPECT_TRUE(service.connection(0).audioEnded);
}

TEST_F(NetworkSpeech, TheServiceIdleTimeoutReconnectsQuietly) {
    service.faults.idleTimeoutMs = 150;
    startRecognizer();
    ASSERT_TRUE(waitUntil([&] { return service.connectionCount() >= 3; }));
    service.faults.idleTimeoutMs = 0;
    push(220);
    ASSERT_TRUE(waitUntil([&] { return !events.finals().isEmpty(); }));
    EXPECT_FALSE(events.hasPrefix("canceled"));
    EXPECT_EQ(events.snapshot().count("started"), 1) << "one session for the owner, however many connections";
}

// The connection drops and every reconnect finds nobody: after the
// reconnects in a row that the service confirmed nothing in between, the
// session is cancelled as a lost connection.
TEST_F(NetworkSpeech, DropsInARowWithNoAudioConfirmedCancel) {
    service.faults.dropAfterPartials = 1;
    startRecognizer();
    service.stopListening(); // the reconnect finds nobody
    push(200);
    ASSERT_TRUE(waitUntil([&] { return events.hasPrefix("canceled"); }));
    EXPECT_TRUE(events.snapshot().filter("canceled").first().contains("断开"));
}

TEST_F(NetworkSpeech, RefreshedTokenIsUsedByTheNextConnection) {
    service.faults.closeAfterBytes = 3200;
    startRecognizer("eyJh.eyJz.b2xk");
    recognizer->setAuthorizationToken("eyJh.eyJz.bmV3");
    push(200);
    ASSERT_TRUE(waitUntil([&] { return service.connectionCount() >= 2; }));
    EXPECT_EQ(service.connection(0).credential, "eyJh.eyJz.b2xk");
    EXPECT_EQ(service.connection(1).credential, "eyJh.eyJz.bmV3");
}

// A credential no header value carries as it is goes in no header: the
// service refuses the connection as one without credentials, and no line of
// the credential's making reaches the upgrade request.
TEST_F(NetworkSpeech, ACredentialNoHeaderCarriesIsNeverSent) {
    const struct {
        const char* name;
        QString credential;
    } cases[] = {
        {"a line break", "key-1\r\nX-Injected: yes"},
        {"a bare line feed", "key-1\nX-Injected: yes"},
        {"a control character", QString("key-1") + QChar(0x01)},
        {"longer than 8 KiB", QString(8 * 1024 + 1, 'k')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.items.clear();
        const std::size_t before = service.connectionCount();
        stream = std::make_shared<PushAudioInputStream>();
        auto config = SpeechConfig::fromSubscription(c.credential, "westeurope");
        ASSERT_TRUE(config);
        recognizer = SpeechRecognizer::create(config, AudioConfig::fromStreamInput(stream));
        events.attach(*recognizer);
        recognizer->startContinuousRecognition();
        push(200);
        ASSERT_TRUE(waitUntil([&] { return events.hasPrefix("canceled"); }));
        EXPECT_TRUE(events.snapshot().filter(QRegularExpression("^canceled")).first().contains("拒绝"));
        ASSERT_EQ(service.connectionCount(), before + 1);
        const auto& connection = service.lastConnection();
        EXPECT_EQ(connection.handshakeStatus, 401);
        EXPECT_FALSE(connection.handshakeHeaders.contains("x-injected"));
        EXPECT_FALSE(connection.handshakeHeaders.contains("ocp-apim-subscription-key"));
        EXPECT_FALSE(connection.handshakeHeaders.contains("authorization"));
        recognizer.reset();
    }
}

TEST_F(NetworkSpeech, DefaultMicrophoneRecognizerListensThroughTheAudioLayer) {
    auto config = SpeechTranslationConfig::fromAuthorizationToken("key", "westeurope");
    config->setSpeechRecognitionLanguage("zh-CN");
    config->addTargetLanguage("en");
    recognizer = TranslationRecognizer::create(config, AudioConfig::fromDefaultMicrophoneInput());
    ASSERT_TRUE(recognizer);
    events.attach(*recognizer);
    recognizer->startContinuousRecognition();
    ASSERT_TRUE(microphones.last());
    EXPECT_TRUE(microphones.last()->running);
    EXPECT_EQ(microphones.last()->format, (audio::AudioStreamFormat{16000, 1}));
    ASSERT_TRUE(waitUntil([&] { return events.has("started"); }));
    for (int i = 0; i < 12; ++i) microphones.last()->deliver(countingAudio(i * 320, 320));
    ASSERT_TRUE(waitUntil([&] { return !events.finals().isEmpty(); }));
    EXPECT_EQ(events.finals().first(), "final first sentence en=one");
    EXPECT_EQ(QJsonDocument::fromJson(service.connection(0).messages[0].body)
                  .object()["context"].toObject()["audio"].toObject()["source"].toObject()["type"].toString(),
              "Microphones");
    recognizer->stopContinuousRecognition();
    EXPECT_TRUE(microphones.live.empty()) << "the microphone is closed at the stop";
}

TEST_F(NetworkSpeech, SynthesisSpeaksInOrderAndStopCuts) {
    auto config = SpeechConfig::fromAuthorizationToken("key", "westeurope");
    config->setSpeechSynthesisLanguage("en-US");
    config->setSpeechSynthesisOutputFormat(SynthesisOutputFormat::Raw16Khz16BitMonoPcm);
    auto synth = SpeechSynthesizer::create(config, AudioConfig::fromDefaultSpeakerOutput());
    ASSERT_TRUE(synth);

    // Each sentence waits for the one before.
    auto first = std::async(std::launch::async, [&] { return synth->speakText("one & <two>"); });
    ASSERT_TRUE(waitUntil([&] { return service.connectionCount() == 1 && !service.messagesWithPath(service.connection(0), "ssml").isEmpty(); }));
    auto second = std::async(std::launch::async, [&] { return synth->speakText("three"); });
    while (first.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) runEventLoopFor(5);
    while (second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) runEventLoopFor(5);
    const SynthesisResult a = first.get();
    EXPECT_EQ(a.reason, ResultReason::SynthesizingAudioCompleted) << a.errorDetails.toStdString();
    EXPECT_EQ(a.audioData.size(), 11 * 20 * 32);
    EXPECT_NEAR(a.audioDuration, 0.22, 0.001);
    EXPECT_EQ(second.get().reason, ResultReason::SynthesizingAudioCompleted);

    const auto ssml = service.messagesWithPath(service.connection(0), "ssml");
    ASSERT_EQ(ssml.size(), 2);
    EXPECT_TRUE(ssml[0].body.contains("<voice name='en-US-AvaMultilingualNeural'>one &amp; &lt;two&gt;</voice>"))
        << ssml[0].body.toStdString();
    EXPECT_TRUE(ssml[1].body.contains(">three<"));
    const auto context = service.messagesWithPath(service.connection(0), "synthesis.context");
    ASSERT_EQ(context.size(), 2);
    EXPECT_TRUE(context[0].body.contains("raw-16khz-16bit-mono-pcm"));
    const auto configs = service.messagesWithPath(service.connection(0), "speech.config");
    ASSERT_EQ(configs.size(), 1) << "one per connection";
    EXPECT_EQ(QJsonDocument::fromJson(configs[0].body).object().keys(), QStringList{"context"})
        << "no recognition fields: " << configs[0].body.toStdString();

    // A refused key cancels the sentence with the reason.
    service.faults.refusedCredentials = {"bad"};
    auto refusedConfig = SpeechConfig::fromAuthorizationToken("bad", "westeurope");
    auto refused = SpeechSynthesizer::create(refusedConfig, AudioConfig::fromDefaultSpeakerOutput());
    auto cut = std::async(std::launch::async, [&] { return refused->speakText("never"); });
    while (cut.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) runEventLoopFor(5);
    const SynthesisResult r = cut.get();
    EXPECT_EQ(r.reason, ResultReason::Canceled);
    EXPECT_TRUE(r.errorDetails.contains("拒绝")) << r.errorDetails.toStdString();

    // stopSpeaking cuts the sentence being played and drops the one waiting.
    players.playMs = 5000;
    auto playing = std::async(std::launch::async, [&] { return synth->speakText("long"); });
    ASSERT_TRUE(waitUntil([&] { std::lock_guard lock(players.mutex); return players.played.size() == 3; }));
    // "queued" must be waiting behind "long" when the stop comes: a sentence
    // asked for after the stop is spoken, as the last part shows. Its thread
    // may start late on a busy machine, so the stop waits until it has asked;
    // the short margin covers the few steps from there to its place in line.
    std::atomic<bool> asked{false};
    auto waiting = std::async(std::launch::async, [&] {
        asked = true;
        return synth->speakText("queued");
    });
    ASSERT_TRUE(waitUntil([&] { return asked.load(); }));
    runEventLoopFor(50);
    synth->stopSpeaking();
    while (playing.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) runEventLoopFor(5);
    EXPECT_EQ(playing.get().reason, ResultReason::Canceled);
    EXPECT_EQ(waiting.get().reason, ResultReason::Canceled);
    EXPECT_EQ(players.cut.load(), 1);
    players.playMs = 0;
    auto later = std::async(std::launch::async, [&] { return synth->speakText("later"); });
    while (later.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) runEventLoopFor(5);
    EXPECT_EQ(later.get().reason, ResultReason::SynthesizingAudioCompleted) << "a stop does not stop later sentences";
    {
        std::lock_guard lock(players.mutex);
        EXPECT_EQ(players.devices.first(), "default");
    }
    synth.reset();
    ASSERT_TRUE(waitUntil([&] { return service.connection(0).closed; }));
    EXPECT_EQ(service.connection(0).closeCode, 1000);
}

TEST_F(NetworkSpeech, SynthesisAudioBeyondTheCapIsCutWithAReason) {
    NetworkSpeechOptions options = networkSpeechOptionsFor(service);
    options.player = &players;
    options.maxSynthesisAudioBytes = 6400; // 0.2 s; "long enough" takes 0.26 s
    SpeechBackend::setCurrent(std::make_shared<NetworkSpeechBackend>(options));
    auto config = SpeechConfig::fromAuthorizationToken("key", "westeurope");
    auto synth = SpeechSynthesizer::create(config, AudioConfig::fromDefaultSpeakerOutput());
    auto spoken = std::async(std::launch::async, [&] { return synth->speakText("long enough"); });
    while (spoken.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) runEventLoopFor(5);
    const SynthesisResult r = spoken.get();
    EXPECT_EQ(r.reason, ResultReason::Canceled);
    EXPECT_TRUE(r.errorDetails.contains("上限")) << r.errorDetails.toStdString();
    EXPECT_TRUE(r.audioData.isEmpty());
    std::lock_guard lock(players.mutex);
    EXPECT_TRUE(players.played.isEmpty()) << "nothing of it is played";
    SpeechBackend::setCurrent(backend);
}

// Sessions as a user's machine gives them (espeak-ng speech in a room, with a
// fan, clicks, breath, music, a capture's dropout), through the real backend
// over real sockets, answered as the service answers: each sentence's final
// covers its words only, in whole 10 ms, late; silence answered as the
// service documents it; sound that is no sentence (music, clicks, breath,
// what follows the last word) answered with nothing, or with a final with
// nothing recognised, as the service's documentation leaves open. The fake
// answers from the audio's own truth.
namespace {

using Unworded = FakeSpeechService::Script::Unworded;

const QString kSaidFirst = QStringLiteral("The weather is getting better this afternoon.");
const QString kSaidSecond = QStringLiteral("We should leave for the station before six.");

struct Spoken {
    const char* name;
    std::function<void(SessionAudio&)> make;
    // Music after the last sentence that the service never answers may be
    // told at the end, for no more than what followed the last words.
    bool musicAtTheEnd = false;
};

struct AnsweringVariant {
    const char* name;
    Unworded unworded;
    QStringList targets; // none: the recognition path
};

} // namespace

class SpokenSessions : public NetworkSpeech {
protected:
    // Gives the service the session's truth, starts, pushes the audio in
    // 20 ms frames as a capture thread does (a little faster than it plays),
    // stops and waits for the end.
    void speak(const SessionAudio& session, Unworded unworded, const QStringList& targets = {}) {
        const QByteArray audio = session.bytes();
        service.script.truthAudio = audio;
        service.script.truthSentences.clear();
        for (const SessionAudio::Sentence& s : session.sentences())
            service.script.truthSentences.push_back({s.wordsStart, s.wordsEnd, s.text});
        service.script.unworded = unworded;
        firstConnection = service.connectionCount();
        startRecognizer("key-1", targets);
        for (qint64 at = 0; at < audio.size(); at += 640) {
            stream->write(audio.mid(at, 640));
            if (at % 6400 == 0) runEventLoopFor(2);
        }
        recognizer->stopContinuousRecognition();
        ASSERT_TRUE(waitUntil([&] { return events.has("stopped"); }, 30000))
            << events.snapshot().join('\n').toStdString();
    }
    int shownFinals() {
        int shown = 0;
        for (const QString& f : events.finals())
            if (f.size() > QStringLiteral("final ").size()) ++shown;
        return shown;
    }
    void next() {
        recognizer.reset();
        events.clear();
        service.arrangeConnection = nullptr;
    }
    std::size_t firstConnection = 0;
};

TEST_F(SpokenSessions, ASessionWhoseEverySentenceGotItsFinalEndsWholeWithNothingTold) {
    if (!SessionAudio::canSpeak())
        GTEST_SKIP() << "espeak-ng and sox are needed";
    const Spoken rows[] = {
        {"two sentences in a quiet room, the end 0.8 s after the last word",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kSaidFirst).pause(0.7).say(kSaidSecond).pause(0.8); }},
        {"the other sentence last, its lead-in 15 ms later",
         [](SessionAudio& s) {
             s.roomTone(-65).pause(0.6).shift(240).say(kSaidSecond).pause(0.7).say(kSaidFirst).pause(0.8);
         }},
        {"a laptop fan at -45 dBFS throughout",
         [](SessionAudio& s) { s.fan(-45).pause(0.6).say(kSaidFirst).pause(0.7).say(kSaidSecond).pause(0.8); }},
        {"a mouse click 0.2 s before the end",
         [](SessionAudio& s) {
             s.roomTone(-65).pause(0.6).say(kSaidFirst).pause(0.7).say(kSaidSecond).pause(0.6).click().pause(0.2);
         }},
        {"a breath after the last word",
         [](SessionAudio& s) {
             s.roomTone(-65).pause(0.6).say(kSaidFirst).pause(0.7).say(kSaidSecond).pause(0.2).breath().pause(0.4);
         }},
        {"2 s of room tone at -56 dBFS after the last word",
         [](SessionAudio& s) { s.roomTone(-56).pause(0.6).say(kSaidFirst).pause(0.7).say(kSaidSecond).pause(2.0); }},
        {"a music bed at -25 dBFS under the speech, a video's sound",
         [](SessionAudio& s) { s.musicBed(-25).pause(0.6).say(kSaidFirst).pause(0.7).say(kSaidSecond).pause(0.8); },
         true},
        {"a video ending in 10 s of music",
         [](SessionAudio& s) {
             s.roomTone(-60).pause(0.6).say(kSaidFirst).pause(0.7).say(kSaidSecond).pause(0.3).music(10);
         },
         true},
        {"40 s of music between two sentences",
         [](SessionAudio& s) {
             s.roomTone(-65).pause(0.6).say(kSaidFirst).pause(0.5).music(40).pause(0.5).say(kSaidSecond).pause(0.8);
         }},
        {"a dropout, then room tone at RMS 20 through 25 sentences",
         [](SessionAudio& s) {
             s.roomTone(20 * std::log10(20.0 / 32768.0)).pause(0.5).dropout().pause(0.5);
             for (int i = 0; i < 25; ++i)
                 s.say(i % 2 ? kSaidFirst : kSaidSecond).pause(0.6 + 0.1 * (i % 4));
         }},
    };
    const AnsweringVariant variants[] = {
        {"recognition, nothing answers what is no sentence", Unworded::Nothing, {}},
        {"recognition, a final with nothing recognised over it", Unworded::NoMatch, {}},
        {"translation, nothing answers what is no sentence", Unworded::Nothing, {"en"}},
    };
    for (const AnsweringVariant& v : variants) {
        for (const Spoken& row : rows) {
            SCOPED_TRACE(std::string(v.name) + ": " + row.name);
            SessionAudio session(5);
            row.make(session);
            speak(session, v.unworded, v.targets);
            const QString said = events.snapshot().join('\n');
            EXPECT_EQ(shownFinals(), int(session.sentences().size())) << said.toStdString();
            EXPECT_FALSE(events.hasPrefix("lost")) << "a box while the session ran\n" << said.toStdString();
            if (row.musicAtTheEnd && v.unworded == Unworded::Nothing) {
                if (events.hasPrefix("canceled")) {
                    std::lock_guard lock(events.mutex);
                    EXPECT_LE(events.unheardSeconds,
                              double(session.bytes().size() - session.afterLastWords()) / SessionAudio::kBytesPerSecond)
                        << said.toStdString();
                }
            } else {
                EXPECT_FALSE(events.hasPrefix("canceled")) << said.toStdString();
                EXPECT_EQ(service.connectionCount(), firstConnection + 1) << "a resend the audio did not need";
            }
            next();
        }
    }
}

// The faults the verdict is for, on the same audio: each ends cancelled, with
// about the amount of the words no final covered.
TEST_F(SpokenSessions, SpeechNoFinalCoveredIsToldWithItsAmount) {
    if (!SessionAudio::canSpeak())
        GTEST_SKIP() << "espeak-ng and sox are needed";
    using Behaviour = FakeSpeechService::Behaviour;
    const struct {
        const char* name;
        std::function<void(SessionAudio&)> make;
        // Every connection's behaviour, by its number in the session.
        std::function<void(std::size_t, Behaviour&)> arrange;
        std::size_t answered; // sentences whose finals come
    } rows[] = {
        {"a recogniser that finalises the first sentence and then nothing, still answering the end",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kSaidFirst).pause(0.7).say(kSaidSecond).pause(0.8); },
         [](std::size_t i, Behaviour& b) { b.stallAfterFinals = i == 0 ? 1 : -1; b.deaf = i > 0; }, 1},
        {"a resend whose recogniser finds nothing",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kSaidFirst).pause(0.7).say(kSaidSecond).pause(0.8); },
         [](std::size_t i, Behaviour& b) { b.stallAfterFinals = i == 0 ? 1 : 0; }, 1},
        {"a turn the service ends on its own before the last sentence, hearing nothing after",
         [](SessionAudio& s) { s.roomTone(-65).pause(0.6).say(kSaidFirst).pause(0.7).say(kSaidSecond).pause(0.8); },
         [](std::size_t i, Behaviour& b) {
             b.endTurnAfterPhrases = 1;
             b.stallAfterFinals = i == 0 ? 1 : 0;
         },
         1},
        {"a lost last word (\"Yes.\")",
         [](SessionAudio& s) {
             s.roomTone(-65).pause(0.6).say(kSaidFirst).pause(0.7).say(kSaidSecond).pause(0.7).say("Yes.").pause(0.8);
         },
         [](std::size_t i, Behaviour& b) { b.stallAfterFinals = i == 0 ? 2 : 0; }, 2},
        {"a lost sentence of a talker 18 dB quieter than the first",
         [](SessionAudio& s) {
             s.roomTone(-65).pause(0.6).say(kSaidFirst).pause(0.7).say(kSaidSecond, -38).pause(0.8);
         },
         [](std::size_t i, Behaviour& b) { b.stallAfterFinals = i == 0 ? 1 : 0; }, 1},
        {"30 s of speech below -51 dBFS never answered",
         [](SessionAudio& s) {
             s.roomTone(-70).pause(0.5);
             while (s.seconds() < 30)
                 s.say(kSaidFirst, -55).pause(0.4).say(kSaidSecond, -55).pause(0.4);
         },
         [](std::size_t, Behaviour& b) { b.stallAfterFinals = 0; }, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SessionAudio session(9);
        row.make(session);
        double words = 0;
        for (std::size_t i = row.answered; i < session.sentences().size(); ++i)
            words += double(session.sentences()[i].wordsEnd - session.sentences()[i].wordsStart) /
                     SessionAudio::kBytesPerSecond;
        const std::size_t first = service.connectionCount();
        service.arrangeConnection = [&row, first](std::size_t index, FakeSpeechService::Connection& connection) {
            connection.behaviour = std::make_unique<Behaviour>();
            row.arrange(index - first, *connection.behaviour);
        };
        speak(session, Unworded::Nothing);
        const QString said = events.snapshot().join('\n');
        ASSERT_TRUE(events.hasPrefix("canceled")) << said.toStdString();
        double unheard;
        {
            std::lock_guard lock(events.mutex);
            unheard = events.unheardSeconds;
        }
        std::printf("[ told ] %-70s unheard %.2f s, words %.2f s\n", row.name, unheard, words);
        EXPECT_GE(unheard, 0.5 * words) << said.toStdString();
        EXPECT_LE(unheard, words + 0.1) << said.toStdString();
        next();
    }
}
