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
