#include "dev_service.h"

#include "fake_service.h"

namespace {
using json = nlohmann::json;

QString bodyText(const RecordedRequest& request, const char* key) {
    const json body = request.json.value_or(json::object());
    return body.is_object() && body.contains(key) && body[key].is_string()
               ? QString::fromStdString(body[key].get<std::string>())
               : QString();
}
} // namespace

void installDevInterpretationData(FakeService& service) {
    // The key is enciphered with the deployment's cipher, which the local
    // server does not know; the scripted speech engine needs none.
    service.setReply(QStringLiteral("/api/SecretKey/GetTokenV2"),
                     ScriptedReply::success({{"key", ""}, {"area", "local"}, {"expires", 600}}));
    service.setReply(QStringLiteral("/api/Member/GetZEQToken"),
                     ScriptedReply::success(json({{"asr_key", "dev-asr-key"}}).dump()));
    service.setHandler(QStringLiteral("/api/Ai/GetPolish"), [](const RecordedRequest& request) {
        const QString text = bodyText(request, "text");
        const QString to = bodyText(request, "to");
        if (text.isEmpty()) return ScriptedReply::refusal(QStringLiteral("没有要润色的句子"));
        return ScriptedReply::success(QStringLiteral("【润色·%1】%2").arg(to, text).toStdString());
    });
}
