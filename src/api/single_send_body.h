#pragma once

#include <QByteArray>
#include <QIODevice>

class QNetworkRequest;

// A request body that can be read only once, front to back.
//
// Qt's HTTP channel resends a request whose connection closed before the
// reply arrived, three times, whenever it can rewind the body. A POST must
// reach the service at most once (an upload may be processed or billed per
// copy), so its body refuses to rewind: the resend fails and the caller gets
// one failure instead. Qt copies a body into a rewindable buffer unless the
// request forbids it and states the length: prepare() does both.
class SingleSendBody : public QIODevice {
    Q_OBJECT
public:
    // Sets the request's Content-Length to this body's and keeps Qt from
    // buffering (and so from resending) it.
    void prepare(QNetworkRequest& request) const;

    // Serves these bytes.
    explicit SingleSendBody(const QByteArray& bytes, QObject* parent = nullptr);
    // Serves what `source` holds from its current position on; takes it over.
    // `source` must be open for reading and must not be sequential.
    explicit SingleSendBody(QIODevice* source, QObject* parent = nullptr);

    // The number of bytes the body holds in all (its Content-Length).
    qint64 length() const { return length_; }

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    qint64 size() const override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice* source_;
    qint64 length_ = 0;
};
