/*
 * Sends one-line requests to a running app over a local socket, keeps that connection for later
 * requests, and turns replies made of numbers into a list.
 */
#include "support/ui_probe.h"

#include "support/wait_until.h"

#include <QStringList>

UiProbe::UiProbe(QString socketPath, std::function<bool()> running, int answerMs)
    : path_(std::move(socketPath)), running_(std::move(running)), answerMs_(answerMs) {}

QString UiProbe::ask(const QString& request) {
    // The first request, or one after a lost connection, opens a new socket; otherwise the open
    // one is used again.
    if (!socket_ || socket_->state() != QLocalSocket::ConnectedState) {
        socket_ = std::make_unique<QLocalSocket>();
        socket_->connectToServer(path_);
        if (!socket_->waitForConnected(1000)) return {};
    }
    socket_->write(request.toUtf8() + '\n');
    socket_->flush();
    // The wait also ends when the app stops, so the second check tells a reply from an exit. A
    // full line that arrived before the exit is still read.
    if (!waitUntil([&] { return socket_->canReadLine() || !running_(); }, answerMs_) || !socket_->canReadLine())
        return {};
    return QString::fromUtf8(socket_->readLine()).trimmed();
}

QList<int> UiProbe::numbers(const QString& answer) {
    QList<int> values;
    for (const QString& word : answer.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        values << word.toInt(&ok);
        // One bad word discards the whole answer: "12 x 30" gives an empty list, not 12 and 30.
        if (!ok) return {};
    }
    return values;
}
