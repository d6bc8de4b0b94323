/*
 * Prepares what a speech session test needs: the key and IV in the defaults, a scripted backend
 * installed as the current one, and an observer that notes the areas posted as notifications. A
 * test calls replyToken to script the token endpoint's answer, then reads backend and areas to see
 * what came of it.
 */
#pragma once

#include "api/aes_code.h"
#include "api/api_client_fixture.h"
#include "api/preference_keys.h"
#include "platform/appkit/notification_center.h"
#include "platform/speechsdk/scripted_speech_backend.h"
#include "voice/az_token_manager.h"

// A speech session against the fake service (for "/api/SecretKey/GetTokenV2")
// and the scripted speech backend, with a known deciphering key configured.
class SpeechSessionTest : public ApiClientTest {
protected:
    static constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
    static constexpr const char* kIV = "abcdef9876543210";

    void SetUp() override {
        ApiClientTest::SetUp();
        defaults().set(DefaultsKeys::aesCodeKey(), QString::fromUtf8(kKey));
        defaults().set(DefaultsKeys::aesCodeIV(), QString::fromUtf8(kIV));
        backend = std::make_shared<speech::ScriptedSpeechBackend>();
        // The current backend is shared by the whole process, so TearDown resets it to null;
        // otherwise the next test would start with this one's script.
        speech::SpeechBackend::setCurrent(backend);
        ui::NotificationCenter::defaultCenter().addObserver(
            &observerOwner, QString::fromUtf8(kWRtokenAreaString), nullptr,
            [this](const ui::Notification& n) { areas.append(n.userInfo.value("message").toString()); });
    }
    void TearDown() override {
        speech::SpeechBackend::setCurrent(nullptr);
        ApiClientTest::TearDown();
    }

    static nlohmann::json tokenResult(const QString& token, const QString& area, std::optional<double> expires) {
        nlohmann::json result = {{"key", AESCode::encrypt(token).toStdString()}, {"area", area.toStdString()}};
        // Without a value the member is left out altogether, which lets a test script an answer
        // that names no expiry.
        if (expires)
            result["expires"] = *expires;
        return result;
    }
    void replyToken(const QString& token, const QString& area = "southeastasia", std::optional<double> expires = 600) {
        service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::success(tokenResult(token, area, expires)));
    }

    std::shared_ptr<speech::ScriptedSpeechBackend> backend;
    QObject observerOwner;
    // The message of each area notification, in the order posted.
    QStringList areas;
};
