/*
 * Passes the recognition envelopes of a speech socket to one closure: receiveText parses each
 * text, logs what it cannot read and ignores other actions.
 */
#include "voice/vt_yd_socket.h"

#include "common/print_log.h"

void VtYDSocket::connect(const QUrl& url) {
    if (socket()) return;
    openSocket(url, std::chrono::seconds(5));
}

void VtYDSocket::send(const QByteArray& frame) {
    if (auto connection = socket()) connection->write(frame);
}

void VtYDSocket::disconnect() {
    // The close needs the connection, so it comes before the field is emptied.
    if (auto connection = socket()) connection->disconnect(1000);
    setSocket(nullptr);
}

void VtYDSocket::receiveText(const QString& text) {
    QString error;
    const auto item = VtYDTranslateSuperSocketItem::fromJsonText(text, &error);
    if (!item) {
        printLog({QStringLiteral("识别结果无法读取: ") + error});
        return;
    }
    if (item->action != QLatin1String("recognition")) return;
    if (auto closure = translateSubject) closure(*item);
}
