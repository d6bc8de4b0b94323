#include "app/demo_speech_script.h"

#include "api/service_endpoints.h"
#include "common/json_helpers.h"
#include "common/print_log.h"
#include "platform/audio/audio_input_queue.h"
#include "platform/audio/audio_player.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "platform/speechsdk/scripted_speech_backend.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace {

// 16 kHz, 16-bit mono: 32 bytes per millisecond of audio.
constexpr qint64 kBytesPerMs = 32;

class DemoSpeechBackend : public speech::ScriptedSpeechBackend {
public:
    explicit DemoSpeechBackend(QList<Step> steps) : steps_(std::move(steps)) {}

    std::unique_ptr<speech::RecognizerEngine> createRecognizerEngine(speech::Recognizer& owner,
                                                                     QString* error) override {
        scriptNextRecognizer(steps_);
        return ScriptedSpeechBackend::createRecognizerEngine(owner, error);
    }

private:
    QList<Step> steps_;
};

QString text(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

std::shared_ptr<speech::ScriptedSpeechBackend> makeDemoSpeechBackend(const QByteArray& scriptJson, QString* error) {
    const nlohmann::json script = parseJson(scriptJson.constData(), /*allowExceptions=*/false);
    const auto steps = script.is_object() ? script.find("steps") : script.end();
    if (!script.is_object() || steps == script.end() || !steps->is_array()) {
        if (error) *error = QStringLiteral("演示脚本不是 {\"steps\": [...]} 形式的 JSON");
        return nullptr;
    }
    QList<speech::ScriptedSpeechBackend::Step> list;
    for (const nlohmann::json& step : *steps) {
        if (!step.is_object()) continue;
        const QString kind = text(step, "kind");
        const auto after = step.find("afterMs");
        const qint64 afterBytes = after != step.end() && after->is_number() ? qint64(after->get<double>()) * kBytesPerMs : 0;
        QList<QPair<QString, QVariant>> translations;
        if (const QString translation = text(step, "translation"); !translation.isEmpty())
            translations.append({QStringLiteral("target"), translation});
        if (kind == QLatin1String("recognizing")) {
            list.append(speech::ScriptedSpeechBackend::recognizing(text(step, "text"), translations, afterBytes));
        } else if (kind == QLatin1String("recognized")) {
            list.append(speech::ScriptedSpeechBackend::recognized(text(step, "text"), translations, afterBytes));
        }
    }
    return std::make_shared<DemoSpeechBackend>(std::move(list));
}

bool installDemoSpeechScript() {
    const QString path = qEnvironmentVariable("TOLKARO_SPEECH_SCRIPT");
    if (path.isEmpty()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printLog({QStringLiteral("演示脚本无法读取: ") + path});
        return false;
    }
    QString error;
    auto backend = makeDemoSpeechBackend(file.readAll(), &error);
    if (!backend) {
        printLog({error + QStringLiteral(": ") + path});
        return false;
    }
    speech::SpeechBackend::setCurrent(std::move(backend));
    return true;
}

void installSpeechBackend() {
    if (!qEnvironmentVariableIsEmpty("TOLKARO_SPEECH_SCRIPT")) {
        // Asked for the demo: a script that cannot be used leaves the
        // scripted backend silent rather than reaching a real service.
        installDemoSpeechScript();
        return;
    }
    const ServiceEndpoints& endpoints = ServiceEndpoints::shared();
    speech::NetworkSpeechOptions options;
    options.hostOverride = endpoints.speechServiceHost;
    options.ssl = endpoints.sslConfiguration();
    options.microphone = &audio::systemInputQueueFactory();
    options.player = &audio::systemAudioPlayerFactory();
    speech::SpeechBackend::setCurrent(std::make_shared<speech::NetworkSpeechBackend>(std::move(options)));
}
