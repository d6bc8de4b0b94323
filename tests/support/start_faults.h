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
};

// `keyFor`: the fixture's good key reply for a region; `silentPort`: a
// loopback port whose listener takes connections and never says anything.
inline std::vector<StartFault> startFaults(FakeService& service, const std::function<ScriptedReply(const QString&)>& keyFor,
                                           quint16 silentPort) {
    const auto keyReply = [&service](const ScriptedReply& reply) {
        return [&service, reply](FakeSpeechService&, speech::NetworkSpeechOptions&) {
            service.setReply("/api/SecretKey/GetTokenV2", reply);
        };
    };
    return {
        {"the connection refused",
         [](FakeSpeechService&, speech::NetworkSpeechOptions& o) { o.hostOverride = unusedLocalHost(); },
         AzTokenManager::kUnreachableMessage, false},
        {"the connection taken and never answered",
         [silentPort](FakeSpeechService&, speech::NetworkSpeechOptions& o) {
             o.hostOverride = QStringLiteral("127.0.0.1:%1").arg(silentPort);
         },
         LiveSession::kNoAnswerMessage, true},
        // A proxy, or a service that stalls: the upgrade is answered, nothing
        // after it.
        {"the connection upgraded and never answered",
         [](FakeSpeechService& s, speech::NetworkSpeechOptions&) { s.faults.deafConnections = 100; },
         LiveSession::kNoAnswerMessage, true},
        {"the key request hanging", keyReply(keyFor(QStringLiteral("local")).held()), LiveSession::kNoAnswerMessage, true},
        {"the key request failing", keyReply(ScriptedReply::serverErrorHtml()), AzTokenManager::kUnreachableMessage, false},
        {"a key that cannot be used",
         keyReply(ScriptedReply::success({{"key", "not a key"}, {"area", "local"}, {"expires", 600}})),
         AzTokenManager::kUnusableKeyMessage, false},
        {"a key of the wrong type", keyReply(ScriptedReply::success({{"key", 5}, {"area", "local"}})),
         AzTokenManager::kUnusableKeyMessage, false},
        {"a region that is no host name's label", keyReply(keyFor(QStringLiteral("127.0.0.1:19441/"))),
         AzTokenManager::kBadRegionMessage, false},
    };
}
