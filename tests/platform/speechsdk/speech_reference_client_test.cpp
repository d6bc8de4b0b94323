// The speech service's own JavaScript client against our fake speech service:
// it must understand the fake (results arrive as it reports them), and what
// it sends must match what our backend sends for the same configuration.
// Needs `node` and the client package (tests/support/speech-reference, after
// `npm install` there, or $TOLKARO_SPEECH_REFERENCE_SDK); skips without them.

#include "platform/speechsdk/network_speech_backend.h"
#include "platform/speechsdk/recognizer.h"
#include "platform/speechsdk/speech_synthesizer.h"
#include "support/fake_speech_service.h"
#include "support/speech_test_support.h"
#include "support/test_tls.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>

using namespace speech;

namespace {

QString referenceSdk() {
    const QString fromEnv = qEnvironmentVariable("TOLKARO_SPEECH_REFERENCE_SDK");
    const QString dir = !fromEnv.isEmpty()
                            ? fromEnv
                            : QStringLiteral(TOLKARO_SOURCE_DIR
                                             "/tests/support/speech-reference/node_modules/microsoft-cognitiveservices-speech-sdk");
    return QFileInfo::exists(dir + "/package.json") ? dir : QString();
}

QString clientScript() { return QStringLiteral(TOLKARO_SOURCE_DIR "/tests/support/speech-reference/reference_client.js"); }

// A message's shape without what changes from run to run.
QString shape(const FakeSpeechService::Message& m) {
    QStringList names = QStringList();
    for (auto it = m.headers.cbegin(); it != m.headers.cend(); ++it) names.append(QString::fromLatin1(it.key()));
    names.removeAll("x-streamid");
    names.sort();
    QString body;
    if (m.path == "audio")
        body = m.body.isEmpty() ? "end" : m.body.startsWith("RIFF") ? QString::fromLatin1(m.body.toHex()) : "pcm";
    else if (m.path == "speech.context" || m.path == "synthesis.context")
        body = QString::fromUtf8(QJsonDocument::fromJson(m.body).toJson(QJsonDocument::Compact));
    else if (m.path == "ssml")
        body = QString::fromUtf8(m.body);
    return QString::fromLatin1(m.path) + " [" + names.join(',') + "] " + body;
}

// The distinct shapes in the order they first appear (audio repeats).
QStringList shapes(const FakeSpeechService::Connection& c) {
    QStringList out;
    for (const auto& m : c.messages) {
        if (m.path == "telemetry") continue; // the client's own diagnostics
        const QString s = shape(m);
        if (!out.contains(s)) out.append(s);
    }
    return out;
}

// The payload sizes of a connection's audio messages, in order.
QList<qsizetype> audioMessageSizes(const FakeSpeechService::Connection& c) {
    QList<qsizetype> sizes;
    for (const auto& m : c.messages)
        if (m.path == "audio") sizes.append(m.body.size());
    return sizes;
}

QStringList queryKeys(const QUrl& url) {
    QStringList keys;
    for (const auto& item : QUrlQuery(url).queryItems()) keys.append(item.first);
    keys.removeAll("Ocp-Apim-Subscription-Key"); // the node client copies its headers into the query
    keys.removeAll("X-ConnectionId");
    keys.removeAll("connectionId");
    return keys;
}

class ReferenceClient : public ::testing::Test {
protected:
    void SetUp() override {
        node = QStandardPaths::findExecutable("node");
        sdk = referenceSdk();
        if (node.isEmpty() || sdk.isEmpty()) GTEST_SKIP() << "node or the speech client package is not installed";
        ASSERT_TRUE(service.listen());
        service.script.phrases = {{"first sentence", {{"en", "one"}, {"de", "eins"}}}};
        service.script.bytesPerPhrase = 6400;
        service.script.partials = 1;
        options = networkSpeechOptionsFor(service);
        options.player = &players;
        backend = std::make_shared<NetworkSpeechBackend>(options);
        SpeechBackend::setCurrent(backend);
    }
    void TearDown() override { SpeechBackend::setCurrent(nullptr); }

    // Runs the client; returns its output lines. With `untilClosed` its
    // audio ends once the service has closed the connection.
    QStringList runClient(const QString& mode, int frames = 20, bool untilClosed = false) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NODE_EXTRA_CA_CERTS", TestTls::shared().caFilePath());
        env.insert("TOLKARO_SPEECH_REFERENCE_SDK", sdk);
        process.setProcessEnvironment(env);
        QStringList arguments = {clientScript(), service.host(), mode, "reference-key", QString::number(frames)};
        if (untilClosed) arguments << "until-closed";
        process.start(node, arguments);
        // A run takes a few seconds, most of them node loading the client on
        // a loaded machine; the bound is for a client that hangs, above the
        // client's own (60 s).
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 90000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_EQ(process.exitCode(), 0) << out.toStdString() << process.readAllStandardError().toStdString();
        return out.split('\n', Qt::SkipEmptyParts);
    }

    // Our recogniser with the client's configuration.
    static std::shared_ptr<Recognizer> makeOurs(const QString& mode, const std::shared_ptr<PushAudioInputStream>& stream) {
        if (mode == "translation") {
            auto config = SpeechTranslationConfig::fromAuthorizationToken("reference-key", "local");
            config->setSpeechRecognitionLanguage("zh-CN");
            config->addTargetLanguage("en");
            config->addTargetLanguage("de");
            return TranslationRecognizer::create(config, AudioConfig::fromStreamInput(stream));
        }
        auto config = SpeechConfig::fromSubscription("reference-key", "local");
        config->setSpeechRecognitionLanguage("zh-CN");
        return SpeechRecognizer::create(config, AudioConfig::fromStreamInput(stream));
    }

    // Ours with the client's configuration and audio (0.4 s in 20 ms frames,
    // then the end of the stream, once the service has closed the connection
    // with `untilClosed`); its events in the client's words.
    QStringList runOurs(const QString& mode, bool untilClosed = false) {
        const std::size_t before = service.connectionCount();
        auto stream = std::make_shared<PushAudioInputStream>();
        std::shared_ptr<Recognizer> recognizer = makeOurs(mode, stream);
        std::mutex mutex;
        QStringList lines;
        std::atomic<bool> stopped{false};
        auto line = [&](const char* kind, const RecognitionEventArgs& e) {
            QString text = QString::fromLatin1(kind) + " " + e.result->text.value_or(QString());
            for (const auto& [language, value] : e.result->translations) text += " " + language + "=" + value.toString();
            std::lock_guard lock(mutex);
            lines.append(text);
        };
        recognizer->addRecognizingEventHandler([&](const RecognitionEventArgs& e) { line("partial", e); });
        recognizer->addRecognizedEventHandler([&](const RecognitionEventArgs& e) { line("final", e); });
        recognizer->addCanceledEventHandler([&](const RecognitionEventArgs& e) {
            std::lock_guard lock(mutex);
            lines.append("canceled " + e.errorDetails.value_or(QString()));
        });
        recognizer->addSessionStoppedEventHandler([&](const RecognitionEventArgs&) { stopped = true; });
        recognizer->startContinuousRecognition();
        for (int i = 0; i < 20; ++i) {
            stream->write(QByteArray(640, '\x11'));
            runEventLoopFor(20);
        }
        if (untilClosed) {
            EXPECT_TRUE(waitUntil([&] { return idleCloses(before) > 0; }, 60000)) << "the service never closed the connection";
        }
        stream->close();
        EXPECT_TRUE(waitUntil([&] { return stopped.load(); }, 60000));
        recognizer->stopContinuousRecognition();
        recognizer.reset();
        std::lock_guard lock(mutex);
        return lines;
    }

    // The connections from the `from`th on that the service closed at its
    // idle limit.
    int idleCloses(std::size_t from) {
        int closes = 0;
        for (std::size_t i = from; i < service.connectionCount(); ++i) closes += service.connection(i).idleClosed ? 1 : 0;
        return closes;
    }

    QString node, sdk;
    FakeSpeechService service;
    NetworkSpeechOptions options;
    TimedPlayerFactory players;
    std::shared_ptr<NetworkSpeechBackend> backend;
};

} // namespace

TEST_F(ReferenceClient, RecognitionAndTranslationMatchOurs) {
    for (const QString mode : {"recognition", "translation"}) {
        SCOPED_TRACE(mode.toStdString());
        const std::size_t before = service.connectionCount();
        // 0.42 s of audio: four whole messages of 100 ms and a short last one.
        const int frames = 21;
        const QStringList lines = runClient(mode, frames);
        const QString expected = mode == "translation" ? "final first sentence en=one de=eins" : "final first sentence";
        QString seen;
        for (std::size_t i = 0; i < service.connectionCount(); ++i) seen += service.connection(i).url.toString() + "\n";
        EXPECT_TRUE(lines.contains(expected)) << lines.join('\n').toStdString() << "\n" << seen.toStdString();
        ASSERT_GT(service.connectionCount(), before);
        const auto& theirs = service.connection(before);

        // Ours, with the same configuration.
        auto stream = std::make_shared<PushAudioInputStream>();
        std::shared_ptr<Recognizer> recognizer = makeOurs(mode, stream);
        std::atomic<bool> stopped{false};
        recognizer->addSessionStoppedEventHandler([&](const RecognitionEventArgs&) { stopped = true; });
        recognizer->startContinuousRecognition();
        ASSERT_TRUE(waitUntil([&] { return service.connectionCount() == before + 2; }));
        for (int i = 0; i < frames; ++i) stream->write(QByteArray(640, '\x11'));
        ASSERT_TRUE(waitUntil([&] { return service.lastConnection().audio.size() >= 12800; }));
        recognizer->stopContinuousRecognition();
        ASSERT_TRUE(waitUntil([&] { return stopped.load(); }));
        const auto& ours = service.lastConnection();

        EXPECT_EQ(ours.url.path(), theirs.url.path());
        EXPECT_EQ(queryKeys(ours.url), queryKeys(theirs.url))
            << ours.url.toString().toStdString() << " vs " << theirs.url.toString().toStdString();
        EXPECT_EQ(QUrlQuery(ours.url).queryItemValue("language"), QUrlQuery(theirs.url).queryItemValue("language"));
        EXPECT_EQ(QUrlQuery(ours.url).queryItemValue("to", QUrl::FullyDecoded),
                  QUrlQuery(theirs.url).queryItemValue("to", QUrl::FullyDecoded));
        EXPECT_EQ(ours.credential, theirs.credential);
        EXPECT_TRUE(theirs.handshakeHeaders.contains("x-connectionid") && ours.handshakeHeaders.contains("x-connectionid"));
        // speech.config describes the client and differs by design; the rest
        // must be the same message for message.
        QStringList a = shapes(ours), b = shapes(theirs);
        a.removeFirst();
        b.removeFirst();
        EXPECT_EQ(a, b) << a.join('\n').toStdString() << "\n---\n" << b.join('\n').toStdString();
        EXPECT_EQ(ours.audio, theirs.audio);
        EXPECT_EQ(audioMessageSizes(ours), audioMessageSizes(theirs)) << "the audio is cut into the same messages";
    }
}

TEST_F(ReferenceClient, SynthesisMatchesOurs) {
    const QStringList lines = runClient("synthesis");
    ASSERT_FALSE(lines.isEmpty());
    // The client's own numbering of the reason: anything but 1 (cancelled).
    EXPECT_TRUE(lines.first().startsWith(QString("synthesized %1 reason ").arg(11 * 20 * 32))) << lines.join('\n').toStdString();
    EXPECT_NE(lines.first(), QString("synthesized %1 reason 1").arg(11 * 20 * 32));
    const auto& theirs = service.connection(0);

    auto config = SpeechConfig::fromSubscription("reference-key", "local");
    config->setSpeechSynthesisLanguage("en-US");
    config->setSpeechSynthesisOutputFormat(SynthesisOutputFormat::Raw16Khz16BitMonoPcm);
    auto synth = SpeechSynthesizer::create(config, AudioConfig::fromDefaultSpeakerOutput());
    auto spoken = std::async(std::launch::async, [&] { return synth->speakText("one & <two>"); });
    while (spoken.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) runEventLoopFor(5);
    EXPECT_EQ(spoken.get().audioData.size(), 11 * 20 * 32);
    const auto& ours = service.lastConnection();
    EXPECT_EQ(ours.url.path(), theirs.url.path());
    QStringList a = shapes(ours), b = shapes(theirs);
    a.removeFirst();
    b.removeFirst();
    EXPECT_EQ(a, b);
}

// The fake's other answers (refusals, throttling, errors inside the
// connection, foreign request ids, the translation.response form, turns the
// service ends) as the client reads them, beside what our backend makes of
// the same answers. Each answer is a test of its own: every one starts the
// client in node, which takes seconds on a loaded machine.
namespace {

struct ServiceFault {
    const char* name;
    QString mode;
    std::function<void(FakeSpeechService&)> arrange;
    QString clientHas; // a line of the client's output contains this
    QString oursHas;   // a line of ours contains this
    QString neither;   // no line of either contains this
};

const ServiceFault kServiceFaults[] = {
    {"keyRefusedAtTheHandshake", "recognition",
     [](FakeSpeechService& s) { s.faults.refusedCredentials = {"reference-key"}; }, "Unexpected server response: 401", "拒绝",
     "final"},
    {"throttledAtTheHandshake", "recognition", [](FakeSpeechService& s) { s.faults.throttleConnections = 100; },
     "Unexpected server response: 429", "请求过多", "final"},
    {"throttledInTheConnection", "recognition", [](FakeSpeechService& s) { s.faults.failInBand = "TooManyRequests"; },
     "canceled TooManyRequests", "请求过多", "final"},
    {"serviceErrorInTheConnection", "translation", [](FakeSpeechService& s) { s.faults.failInBand = "Error"; },
     "canceled ServiceError", "出错", "final"},
    {"resultsUnderAForeignRequestId", "recognition", [](FakeSpeechService& s) { s.faults.foreignResults = true; },
     "final first sentence", "final first sentence", "stale"},
    {"theTranslationResponseForm", "translation", [](FakeSpeechService& s) { s.faults.translationResponse = true; },
     "final first sentence en=one de=eins", "final first sentence en=one de=eins", ""},
    {"turnsTheServiceEnds", "recognition", [](FakeSpeechService& s) { s.faults.endTurnAfterPhrases = 1; },
     "final first sentence", "final first sentence", ""},
    {"theConnectionsLengthLimit", "recognition", [](FakeSpeechService& s) { s.faults.closeAfterBytes = 9600; },
     "final first sentence", "final first sentence", "canceled"},
    // The pause after the audio, however long the machine takes to get
    // there: the limit counts once all of the audio (20 frames) is in,
    // and each side ends its audio once the service closed.
    {"theConnectionsIdleLimit", "translation",
     [](FakeSpeechService& s) {
         s.faults.idleTimeoutMs = 300;
         s.faults.idleAfterBytes = 20 * 640;
     },
     "final first sentence en=one de=eins", "final first sentence en=one de=eins", "canceled"},
};

// For gtest's listing: the case's name, not its bytes.
void PrintTo(const ServiceFault& fault, std::ostream* out) { *out << fault.name; }

class ReferenceClientFault : public ReferenceClient, public ::testing::WithParamInterface<ServiceFault> {};

} // namespace

TEST_P(ReferenceClientFault, ReadsAsTheClientReadsIt) {
    const ServiceFault& c = GetParam();
    service.faults = {};
    c.arrange(service);
    const bool untilClosed = service.faults.idleTimeoutMs > 0;
    const std::size_t before = service.connectionCount();
    const QStringList theirs = runClient(c.mode, 20, untilClosed);
    const std::size_t clientConnections = service.connectionCount() - before;
    const int clientIdleCloses = idleCloses(before);

    service.faults = {};
    c.arrange(service);
    const std::size_t oursBefore = service.connectionCount();
    const QStringList ours = runOurs(c.mode, untilClosed);
    const std::size_t ourConnections = service.connectionCount() - oursBefore;
    if (untilClosed) {
        EXPECT_GE(clientIdleCloses, 1) << "the client met the idle limit";
    }

    const QString both = "theirs:\n" + theirs.join('\n') + "\nours:\n" + ours.join('\n');
    EXPECT_TRUE(std::any_of(theirs.begin(), theirs.end(), [&](const QString& l) { return l.contains(c.clientHas); }))
        << both.toStdString();
    EXPECT_TRUE(std::any_of(ours.begin(), ours.end(), [&](const QString& l) { return l.contains(c.oursHas); }))
        << both.toStdString();
    if (!c.neither.isEmpty()) {
        EXPECT_FALSE(both.mid(both.indexOf('\n')).contains(c.neither)) << both.toStdString();
    }
    // Where the session goes on, the client and we show the same sentences.
    const QRegularExpression finalLine("^final ");
    if (c.neither != "final") {
        EXPECT_EQ(theirs.filter(finalLine), ours.filter(finalLine)) << both.toStdString();
    }
    if (QString(c.name) == "turnsTheServiceEnds") {
        EXPECT_EQ(clientConnections, 1u) << "the client keeps its connection across turns";
        EXPECT_EQ(ourConnections, 1u) << "so do we";
        EXPECT_GE(service.connection(before).turns, 2);
        EXPECT_GE(service.lastConnection().turns, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(TheServiceFaults, ReferenceClientFault, ::testing::ValuesIn(kServiceFaults),
                         [](const auto& info) { return std::string(info.param.name); });
