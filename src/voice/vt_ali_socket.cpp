/*
 * Drives a transcription session over one web socket. Once connected it sends the start
 * instruction, and only the service's "TranscriptionStarted" reply sets the recorder going, so no
 * recording is begun from here before the service is ready. Incoming text is parsed and sorted by
 * instruction name, and results reach translateResultSubject with a kind number. Both `token` and
 * `from` need to be set before connect: the first goes into the address, the second supplies the
 * key for each instruction.
 */
#include "voice/vt_ali_socket.h"

#include "api/service_endpoints.h"
#include "common/print_log.h"
#include "voice/socket_url.h"
#include "voice/vt_recorder_manager.h"

VtAliSocket::VtAliSocket() : startRecorder([] { VtRecorderManager::shared().recorder().start(); }) {}

VtAliSocket::~VtAliSocket() {
    // The handler captures `this`, and the shared socket may outlive this object.
    if (socket) socket->setOnEvent(nullptr);
}

void VtAliSocket::connect() {
    if (socket) return;
    const auto url = makeSocketUrl(QStringLiteral("wss"), ServiceEndpoints::shared().gatewaySocketHost,
                                   QStringLiteral("/ws/v1"), {{QStringLiteral("token"), token.value_or(QString())}});
    if (!url) {
        printLog({QStringLiteral("transcription gateway address is not usable")});
        return;
    }
    socket = makeWebSocketClient(*url, std::chrono::seconds(5), ServiceEndpoints::shared().sslConfiguration());
    // A raw pointer identifies the sender, so events of a socket since replaced or released are
    // dropped. Capturing the shared pointer would make the socket own itself through its handler.
    const WebSocketClient* source = socket.get();
    socket->setOnEvent([this, source](const WebSocketEvent& event) {
        if (socket.get() == source) handle(event);
    });
    // Comes after the handler is set, so that no early event is missed.
    socket->connect();
}

void VtAliSocket::sendAudio(const QByteArray& frame) {
    if (socket) socket->write(frame);
}

void VtAliSocket::disconnect() {
    if (!socket) return;
    // The order matters: the stop instruction needs the socket still in place, and the handler is
    // removed before closing, so a deliberate disconnect doesn't call socketisConnectedRelay.
    sendInstruction(VtInstructionName::StopTranscription);
    socket->setOnEvent(nullptr);
    socket->disconnect(1000);
    socket.reset();
}

std::optional<VtInstructionRequestModel> VtAliSocket::sendInstruction(VtInstructionName name) {
    if (!from) return std::nullopt;
    VtInstructionRequestModel instruction;
    instruction.header = VtHeaderRequestModel::forSending(from->originalKey, name);
    // Only the start instruction carries a payload.
    if (name == VtInstructionName::StartTranscription) instruction.payload = VtPayloadRequestModel{};
    if (name != VtInstructionName::StartTranscription && name != VtInstructionName::StopTranscription)
        return instruction;
    // The model is returned even when the socket isn't open, so a result doesn't prove that
    // anything was sent.
    if (socket && socket->isOpen()) {
        socket->write(instruction.toJsonText());
        printLog({QStringLiteral("发送%1指令成功").arg(instructionNameText(name))});
    }
    return instruction;
}

void VtAliSocket::handle(const WebSocketEvent& event) {
    auto relay = [this](bool connected) {
        // Calls a copy, so the callback may replace itself while running.
        if (auto closure = socketisConnectedRelay) closure(connected);
    };
    switch (event.kind) {
    case WebSocketEvent::Kind::connected:
        printLog({QStringLiteral("阿里云连接成功-") + (socket ? printableSocketUrl(socket->url()) : QString())});
        // Sent before the relay is told, so the start instruction precedes whatever the relay's
        // owner writes in response.
        sendInstruction(VtInstructionName::StartTranscription);
        relay(true);
        break;
    case WebSocketEvent::Kind::disconnected:
        printLog({QStringLiteral("断开成功--")});
        relay(false);
        break;
    case WebSocketEvent::Kind::text:
        handleText(event.text);
        break;
    case WebSocketEvent::Kind::binary:
        printLog({QStringLiteral("binary--")});
        break;
    case WebSocketEvent::Kind::error:
        relay(false);
        printLog({QStringLiteral("error--") + event.text});
        break;
    case WebSocketEvent::Kind::cancelled:
        relay(false);
        printLog({QStringLiteral("cancelled--")});
        break;
    }
}

void VtAliSocket::handleText(const QString& text) {
    QString error;
    const auto message = VtResultCallBackModel::fromJsonText(text, &error);
    if (!message) {
        printLog({QStringLiteral("转写消息无法读取: ") + error});
        return;
    }
    if (!message->header) return;
    const auto name = instructionNameFromText(message->header->name);
    // Unknown instruction names are skipped silently; only unreadable messages are logged.
    if (!name) return;
    auto forward = [this, &message](int kind) {
        // Results are dropped when no source language is set or the message carries no result.
        if (!from || !message->payload || !message->payload->result) return;
        if (auto closure = translateResultSubject) closure(*message->payload->result, kind);
    };
    switch (*name) {
    case VtInstructionName::StartTranscription:
        printLog({QStringLiteral("开始转写指令--") + text});
        break;
    case VtInstructionName::StopTranscription:
        printLog({QStringLiteral("停止转写指令--") + text});
        break;
    case VtInstructionName::TranscriptionStarted:
        printLog({QStringLiteral("已经准备好了进行识别，可以开始录音并且发送音频数据--") + text});
        if (auto start = startRecorder) start();
        break;
    case VtInstructionName::SentenceBegin:
        break;
    case VtInstructionName::TranscriptionResultChanged:
        // Kind 0 marks text that may still change; SentenceEnd forwards 1 for the finished
        // sentence.
        forward(0);
        break;
    case VtInstructionName::SentenceEnd:
        forward(1);
        break;
    case VtInstructionName::TranscriptionCompleted:
        printLog({QStringLiteral("表示已经停止了语音转写--") + text});
        break;
    }
}
