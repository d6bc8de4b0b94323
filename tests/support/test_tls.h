#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

// A certificate authority and a server certificate for 127.0.0.1, ::1 and
// localhost, made fresh at run time (nothing secret is committed). Fake
// servers serve with serverConfiguration(); clients trust them the way a user
// trusts a company proxy: through the extra CA file setting of
// ServiceEndpoints, pointed at caFilePath(). Verification stays on.
class TestTls {
public:
    // Generated once per process; the CA file lives until the process ends.
    static const TestTls& shared();

    // Server-side TLS: the server certificate (chained to the CA) and its key.
    QSslConfiguration serverConfiguration() const;
    // The same, with a certificate from the same authority for another host
    // only ("elsewhere.invalid"): a client must refuse it on 127.0.0.1.
    QSslConfiguration elsewhereConfiguration() const;

    const QSslCertificate& caCertificate() const { return ca_; }
    const QSslCertificate& serverCertificate() const { return serverCert_; }
    const QSslKey& serverKey() const { return serverKey_; }
    // PEM file holding only the CA certificate.
    const QString& caFilePath() const { return caFile_; }

    // Writes the CA certificate to `path` (PEM); false when it cannot be written.
    bool writeCaFile(const QString& path) const;

private:
    TestTls();

    QSslCertificate ca_;
    QSslCertificate serverCert_;
    QSslCertificate elsewhereCert_;
    QSslKey serverKey_;
    QString caFile_;
};
