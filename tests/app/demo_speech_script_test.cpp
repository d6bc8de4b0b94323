#include "app/demo_speech_script.h"

#include "platform/speechsdk/scripted_speech_backend.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(DemoSpeechScriptTest, TheShippedDemoParsesAndBadScriptsAreRefused) {
    QFile file(QStringLiteral(TOLKARO_SOURCE_DIR "/scripts/demo-speech.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString error;
    EXPECT_NE(makeDemoSpeechBackend(file.readAll(), &error), nullptr) << error.toStdString();
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray("[]"), QByteArray(R"({"steps": 3})")}) {
        error.clear();
        EXPECT_EQ(makeDemoSpeechBackend(bad, &error), nullptr) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

#include "api/service_endpoints.h"
#include "platform/speechsdk/network_speech_backend.h"

TEST(SpeechBackendChoiceTest, NetworkByDefaultAndTheScriptOnlyWhenAsked) {
    const QByteArray saved = qgetenv("TOLKARO_SPEECH_SCRIPT");
    const QString savedHost = ServiceEndpoints::shared().speechServiceHost;

    qunsetenv("TOLKARO_SPEECH_SCRIPT");
    ServiceEndpoints::shared().speechServiceHost = QStringLiteral("127.0.0.1:4443");
    installSpeechBackend();
    auto* network = dynamic_cast<speech::NetworkSpeechBackend*>(&speech::SpeechBackend::current());
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->options().hostOverride, "127.0.0.1:4443") << "the endpoint comes from the settings";
    EXPECT_EQ(network->options().ssl.peerVerifyMode(), QSslSocket::VerifyPeer) << "TLS verification stays on";

    qputenv("TOLKARO_SPEECH_SCRIPT", TOLKARO_SOURCE_DIR "/scripts/demo-speech.json");
    installSpeechBackend();
    EXPECT_NE(dynamic_cast<speech::ScriptedSpeechBackend*>(&speech::SpeechBackend::current()), nullptr);

    speech::SpeechBackend::setCurrent(nullptr);
    ServiceEndpoints::shared().speechServiceHost = savedHost;
    if (saved.isEmpty()) qunsetenv("TOLKARO_SPEECH_SCRIPT");
    else qputenv("TOLKARO_SPEECH_SCRIPT", saved);
}
