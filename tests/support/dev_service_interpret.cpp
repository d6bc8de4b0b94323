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
    installDevSpeechKeys(service, QStringLiteral("dev-speech-key"), QStringLiteral("local"));
    service.setReply(QStringLiteral("/api/Member/GetZEQToken"),
                     ScriptedReply::success(json({{"asr_key", "dev-asr-key"}}).dump()));
    service.setHandler(QStringLiteral("/api/Ai/GetPolish"), [](const RecordedRequest& request) {
        const QString text = bodyText(request, "text");
        const QString to = bodyText(request, "to");
        if (text.isEmpty()) return ScriptedReply::refusal(QStringLiteral("没有要润色的句子"));
        return ScriptedReply::success(QStringLiteral("【润色·%1】%2").arg(to, text).toStdString());
    });
}

void installDevSpeechKeys(FakeService& service, const QString& key, const QString& region) {
    service.setReply(QStringLiteral("/api/SecretKey/GetTokenV2"),
                     ScriptedReply::success({{"key", key.toStdString()}, {"area", region.toStdString()}, {"expires", 540}}));
}

FakeSpeechService::Script devSpeechScript() {
    FakeSpeechService::Script script;
    const auto phrase = [](const char* text, const char* english, const char* chinese) {
        FakeSpeechService::Phrase p;
        p.text = QString::fromUtf8(text);
        for (const char* code : {"en", "en-US"}) p.translations.insert(QString::fromLatin1(code), QString::fromUtf8(english));
        for (const char* code : {"zh-Hans", "zh", "zh-CN"}) p.translations.insert(QString::fromLatin1(code), QString::fromUtf8(chinese));
        return p;
    };
    script.phrases = {
        phrase("大家好，欢迎使用实时翻译。", "Hello everyone, welcome to live translation.", "大家好，欢迎使用实时翻译。"),
        phrase("这些字幕来自本地的语音服务。", "These captions come from the local speech service.", "这些字幕来自本地的语音服务。"),
        phrase("Thanks for joining the meeting today.", "Thanks for joining the meeting today.", "感谢大家今天参加会议。"),
        phrase("Let's look at this quarter's numbers.", "Let's look at this quarter's numbers.", "我们来看看本季度的数据。"),
    };
    script.bytesPerPhrase = 80000;
    script.partials = 4;
    // It hears a person's microphone: each sentence they say gets its final
    // over their words, as the service answers; silence gets nothing.
    script.answering = FakeSpeechService::Script::Answering::AsTheService;
    return script;
}
