#include "voice/danmaku_share_tool.h"

#include "api/language_list_model.h"
#include "api/service_endpoints.h"
#include "common/json_helpers.h"
#include "common/print_log.h"
#include "voice/socket_message_reader.h"
#include "voice/socket_url.h"

#include <QFile>
#include <QRegularExpression>

namespace {

const QMap<QString, QString>& preferredVoices() {
    static const QMap<QString, QString> voices = {
        {QStringLiteral("zh-Hans"), QStringLiteral("zh-CN-YunxiNeural")},
        {QStringLiteral("en"), QStringLiteral("en-US-JennyNeural")},
    };
    return voices;
}

// A channel number goes into a web link as it is: only letters, digits, '-'
// and '_' are accepted.
bool isSafeChannelNo(const QString& channel) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return form.match(channel).hasMatch();
}

bool isLosslessUtf8(const QString& text) { return QString::fromUtf8(text.toUtf8()) == text; }

}  // namespace

DanmakuShareTool::DanmakuShareTool() = default;

DanmakuShareTool::~DanmakuShareTool() {
    if (socket) socket->setOnEvent(nullptr);
}

DanmakuShareTool& DanmakuShareTool::shared() {
    static DanmakuShareTool tool;
    return tool;
}

std::optional<DanmakuShareTool::VoiceMap> DanmakuShareTool::readVoiceMap(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    const nlohmann::json json = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())), /*allowExceptions=*/false);
    if (json.is_discarded() || !json.is_array()) return std::nullopt;
    VoiceMap map;
    for (const auto& entry : json) {
        if (!entry.is_object()) return std::nullopt;
    }
    for (const auto& entry : json) {
        const auto value = entry.find("value");
        const auto beans = entry.find("dataBeans");
        if (value == entry.end() || !value->is_string()) continue;
        if (beans == entry.end() || !beans->is_array()) continue;
        if (!std::all_of(beans->begin(), beans->end(), [](const auto& bean) { return bean.is_object(); })) continue;
        QStringList voices;
        for (const auto& bean : *beans) {
            const auto voice = bean.find("value");
            if (voice != bean.end() && voice->is_string()) voices << QString::fromStdString(voice->get<std::string>());
        }
        map.insert(QString::fromStdString(value->get<std::string>()), voices);
    }
    return map;
}

std::optional<QString> DanmakuShareTool::voiceFor(const QString& translationKey, const QString& originalKey,
                                                  const QString& path) {
    QStringList candidates;
    auto addCandidate = [&candidates](const QString& key) {
        const QString trimmed = key.trimmed();
        if (trimmed.isEmpty() || trimmed == QLatin1String("auto") || candidates.contains(trimmed)) return;
        candidates << trimmed;
    };
    addCandidate(translationKey);
    addCandidate(originalKey);
    if (translationKey == QLatin1String("zh") || originalKey.startsWith(QLatin1String("zh")))
        addCandidate(QStringLiteral("zh-Hans"));
    if (candidates.isEmpty()) return std::nullopt;

    const auto map = readVoiceMap(path);
    if (!map) return std::nullopt;
    for (const QString& candidate : candidates) {
        const auto list = map->find(candidate);
        if (list == map->end()) continue;
        const auto preferred = preferredVoices().find(candidate);
        if (preferred != preferredVoices().end() && list->contains(*preferred)) return *preferred;
        if (!list->isEmpty()) return list->first();
    }
    return std::nullopt;
}

void DanmakuShareTool::connect(const LanguageListModel& first, const LanguageListModel& second) {
    if (channelNo && shareURL) {
        announceRoom();
        return;
    }
    if (socket || isConnecting) return;

    const auto voiceKey = voiceFor(first.translationKey, first.originalKey, voiceFilePath);
    const auto translateVoiceKey = voiceKey ? voiceFor(second.translationKey, second.originalKey, voiceFilePath)
                                            : std::nullopt;
    if (!voiceKey || !translateVoiceKey) {
        report(QStringLiteral("语音配置不存在，请检查 Voice.json"));
        return;
    }
    const auto url = makeSocketUrl(QStringLiteral("wss"), ServiceEndpoints::shared().sharingHost,
                                   QStringLiteral("/ws/client"),
                                   {{QStringLiteral("type"), QStringLiteral("2")},
                                    {QStringLiteral("isVoice"), QStringLiteral("1")},
                                    {QStringLiteral("voiceKey"), *voiceKey},
                                    {QStringLiteral("translateVoiceKey"), *translateVoiceKey}});
    if (!url) {
        report(QStringLiteral("字幕共享地址无效"));
        return;
    }
    isConnecting = true;
    socket = makeWebSocketClient(*url, std::chrono::seconds(10), ServiceEndpoints::shared().sslConfiguration());
    const WebSocketClient* source = socket.get();
    socket->setOnEvent([this, source](const WebSocketEvent& event) { handle(source, event); });
    socket->connect();
}

void DanmakuShareTool::send(const QString& text, const QString& translateText, int messageType,
                            const std::optional<QString>& name) {
    if (!socket || !channelNo) return;
    if (text.trimmed().isEmpty()) return;
    if (!isLosslessUtf8(text) || !isLosslessUtf8(translateText) || (name && !isLosslessUtf8(*name))) {
        report(QStringLiteral("字幕共享消息格式错误"));
        return;
    }
    nlohmann::json message = {
        {"sendType", "message"},
        {"messageType", messageType},
        {"text", text.toStdString()},
        {"translateText", translateText.toStdString()},
    };
    if (name && !name->trimmed().isEmpty()) message["name"] = name->trimmed().toStdString();
    const QString line = compactJsonText(message);
    if (socket) socket->write(line);
    printLog({QStringLiteral("会议弹幕共享写入数据") + line});
}

void DanmakuShareTool::disconnect() {
    channelNo.reset();
    shareURL.reset();
    isConnecting = false;
    isConnected = false;
    // Let go of this connection only: a room opened after a later reset keeps its own.
    std::weak_ptr<WebSocketClient> pending = socket;
    m_main.postAfter(static_cast<int>(socketDropDelay.count()), [this, pending] {
        const auto held = pending.lock();
        if (held && held == socket) {
            socket->setOnEvent(nullptr);
            socket.reset();
        }
    });
}

void DanmakuShareTool::handle(const WebSocketClient* source, const WebSocketEvent& event) {
    if (socket.get() != source) return;
    switch (event.kind) {
    case WebSocketEvent::Kind::connected:
        isConnecting = false;
        isConnected = true;
        tellConnection(true);
        break;
    case WebSocketEvent::Kind::disconnected:
        printLog({QStringLiteral("会议弹幕共享断开: %1 code: %2").arg(event.text).arg(event.code)});
        m_main.post([this] { reset(); });
        tellConnection(false);
        break;
    case WebSocketEvent::Kind::text:
        printLog({QStringLiteral("会议弹幕共享返回信息-") + event.text});
        handleText(event.text);
        break;
    case WebSocketEvent::Kind::binary:
        printLog({QStringLiteral("会议弹幕共享返回数据%1").arg(event.data.size())});
        break;
    case WebSocketEvent::Kind::error:
        printLog({QStringLiteral("会议弹幕共享错误-") + event.text});
        socket->disconnect(1000);
        m_main.post([this] { reset(); });
        tellConnection(false);
        report(QStringLiteral("字幕共享连接失败"));
        break;
    case WebSocketEvent::Kind::cancelled:
        m_main.post([this] { reset(); });
        tellConnection(false);
        break;
    }
}

void DanmakuShareTool::reset() { disconnect(); }

void DanmakuShareTool::handleText(const QString& text) {
    std::optional<QString> sendType;
    std::optional<QString> channel;
    std::optional<QString> message;
    try {
        const nlohmann::json json = SocketMessageReader::parseObject(text);
        const SocketMessageReader reader(json, {});
        sendType = reader.text("sendType");
        if (!sendType) return;
        if (*sendType == QLatin1String("channelCreated")) {
            channel = reader.text("channelNo");
        } else if (*sendType == QLatin1String("error")) {
            try {
                message = reader.text("message");
            } catch (const SocketMessageError&) {
                message.reset();  // a message that is not a text reads as none
            }
        }
    } catch (const SocketMessageError&) {
        return;
    }

    if (*sendType == QLatin1String("channelCreated")) {
        if (!channel || channel->isEmpty()) return;
        if (!isSafeChannelNo(*channel)) {
            printLog({QStringLiteral("会议弹幕共享房间号无效，已忽略")});
            return;
        }
        const auto link = makeSocketUrl(QStringLiteral("https"), ServiceEndpoints::shared().roomHost,
                                        QStringLiteral("/share/") + *channel);
        if (!link) {
            printLog({QStringLiteral("会议弹幕共享链接无效，已忽略")});
            return;
        }
        channelNo = *channel;
        shareURL = link->toString(QUrl::FullyEncoded);
        announceRoom();
    } else if (*sendType == QLatin1String("error")) {
        report(message.value_or(QStringLiteral("字幕共享失败")));
    }
}

void DanmakuShareTool::announceRoom() {
    const QString channel = channelNo.value_or(QString());
    const QString link = shareURL.value_or(QString());
    m_main.post([this, channel, link] {
        if (auto closure = onChannelCreated) closure(channel, link);
    });
}

void DanmakuShareTool::report(const QString& message) {
    m_main.post([this, message] {
        if (auto closure = onError) closure(message);
    });
}

void DanmakuShareTool::tellConnection(bool connected) {
    m_main.post([this, connected] {
        if (auto closure = onConnectionChanged) closure(connected);
    });
}
