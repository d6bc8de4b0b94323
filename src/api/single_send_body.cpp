#include "api/single_send_body.h"

#include <QBuffer>
#include <QNetworkRequest>

namespace {

QBuffer* bufferOf(const QByteArray& bytes) {
    auto* buffer = new QBuffer();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

}  // namespace

SingleSendBody::SingleSendBody(const QByteArray& bytes, QObject* parent) : SingleSendBody(bufferOf(bytes), parent) {}

SingleSendBody::SingleSendBody(QIODevice* source, QObject* parent) : QIODevice(parent), source_(source) {
    source_->setParent(this);
    length_ = source_->isOpen() ? source_->size() - source_->pos() : 0;
    open(QIODevice::ReadOnly);
}

qint64 SingleSendBody::size() const {
    return bytesAvailable();
}

qint64 SingleSendBody::bytesAvailable() const {
    return source_->bytesAvailable() + QIODevice::bytesAvailable();
}

qint64 SingleSendBody::readData(char* data, qint64 maxSize) {
    const qint64 got = source_->read(data, maxSize);
    return got == 0 && source_->atEnd() ? -1 : got;
}

void SingleSendBody::prepare(QNetworkRequest& request) const {
    request.setHeader(QNetworkRequest::ContentLengthHeader, length_);
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
}
