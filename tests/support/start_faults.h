#pragma once

// The ways a live session's start goes unanswered or fails before the speech
// service says anything, as every live page's start table runs them.
// Header-only: a test that includes it links the live session and the voice
// managers.

#include "session/live_session.h"
#include "support/fake_service.h"
#include "support/speech_test_support.h"
#include "voice/az_token_manager.h"

#include <functional>
#include <vector>

struct StartFault {
    const char* name;
    decltype(SpeechFaultCase::arrange) arrange;
    QString told;        // the one notice, in the page's own window
    bool answersNothing; // the page shows that it connects until it is told
    // The same fault on the service's own recognition socket (the floating
    // window's recognition mode when the service switches it on), where that
    // road has it: sets the reply of its key request and the socket's host
    // (a listener that upgrades and never says anything until then). What
    // that mode tells.
    std::function<void(QString& socketHost)> overSocket;
    QString toldOverSocket;
};

// What the recognition socket's mode tells of a key reply without a key.
inline const QString kNoSocketKeyMessage = QStringLiteral("识别服务暂不可用，请稍后再试");

// The key request's reply that the REST client itself would show as a toast
// (an error status whose body carries the service's message), were the
// request not quiet: the page tells it, in its own window.
inline ScriptedReply keyRefusedWithAStatus() {
    return ScriptedReply::json({{"isSucceed", "false"}, {"message", "服务繁忙，请稍后再试"}, {"result", nullptr}}, 503);
}

// `keyFor`: the fixture's good key reply for a region; `silentPort`: a
// loopback port whose listener takes connections and never says anything.
inline std::vector<StartFault> startFaults(FakeService& service, const std::function<ScriptedReply(const QString&)>& keyFor,
                                           quint16 silentPort) {
    const auto keyReply = [&service](const ScriptedReply& reply) {
        return [&service, reply](FakeSpeechService&, speech::NetworkSpeechOptions&) {
            service.setReply("/api/SecretKey/GetTokenV2", reply);
        };
    };
    const auto socketKey = [&service](const ScriptedReply& reply) {
        return [&service, reply](QString&) { service.setReply("/api/Member/GetZEQToken", reply); };
    };
    const auto socketHost = [](std::function<QString()> host) {
        return [host](QString& socket) { socket = host(); };
    };
    return {
        {"the connection refused",
         [](FakeSpeechService&, speech::NetworkSpeechOptions& o) { o.hostOverride = unusedLocalHost(); },
         AzTokenManager::kUnreachableMessage, false, socketHost(unusedLocalHost), AzTokenManager::kUnreachableMessage},
        {"the connection taken and never answered",
         [silentPort](FakeSpeechService&, speech::NetworkSpeechOptions& o) {
             o.hostOverride = QStringLiteral("127.0.0.1:%1").arg(silentPort);
         },
         LiveSession::kNoAnswerMessage, true,
         socketHost([silentPort] { return QStringLiteral("127.0.0.1:%1").arg(silentPort); }),
         LiveSession::kNoAnswerMessage},
        // A proxy, or a service that stalls: the upgrade is answered, nothing
        // after it.
        {"the connection upgraded and never answered",
         [](FakeSpeechService& s, speech::NetworkSpeechOptions&) { s.faults.deafConnections = 100; },
         LiveSession::kNoAnswerMessage, true, [](QString&) {}, LiveSession::kNoAnswerMessage},
        {"the key request hanging", keyReply(keyFor(QStringLiteral("local")).held()), LiveSession::kNoAnswerMessage, true,
         socketKey(ScriptedReply::success(R"({"asr_key":"k1"})").held()), LiveSession::kNoAnswerMessage},
        {"the key request failing", keyReply(ScriptedReply::serverErrorHtml()), AzTokenManager::kUnreachableMessage, false,
         socketKey(ScriptedReply::serverErrorHtml()), AzTokenManager::kUnreachableMessage},
        {"the key request refused with an error status", keyReply(keyRefusedWithAStatus()),
         AzTokenManager::kRefusedMessage + QStringLiteral("：服务繁忙，请稍后再试"), false,
         socketKey(keyRefusedWithAStatus()), kNoSocketKeyMessage},
        {"a key that cannot be used",
         keyReply(ScriptedReply::success({{"key", "not a key"}, {"area", "local"}, {"expires", 600}})),
         AzTokenManager::kUnusableKeyMessage, false, socketKey(ScriptedReply::success(R"({"asr_key":""})")),
         kNoSocketKeyMessage},
        {"a key of the wrong type", keyReply(ScriptedReply::success({{"key", 5}, {"area", "local"}})),
         AzTokenManager::kUnusableKeyMessage, false, socketKey(ScriptedReply::success(R"({"asr_key":5})")),
         kNoSocketKeyMessage},
        {"a region that is no host name's label", keyReply(keyFor(QStringLiteral("127.0.0.1:19441/"))),
         AzTokenManager::kBadRegionMessage, false, nullptr, {}},
    };
}
