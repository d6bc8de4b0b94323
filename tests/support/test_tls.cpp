/*
 * Builds a small certificate chain in memory with OpenSSL and hands it to Qt as PEM text. The CA
 * comes first, because its name, key and key identifier go into the two server certificates it
 * signs. Both of those hold the same server key, so the two TLS configurations differ in their
 * certificate chain alone. A failed check throws std::runtime_error, which leaves the shared
 * instance unmade.
 */
#include "test_tls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace {

// Free is a template argument, so the pointer stores no deleter state. It must return void, which
// is why BIO_free_all fits here and BIO_free, which returns int, would not.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test TLS: ") + what);
}

KeyPtr makeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation failed");
    return key;
}

// The context gives `value` its meaning: "hash" is computed from the key of `cert`, and "keyid" is
// copied from `issuer`. The key must therefore be set before this is called. X509_add_ext appends
// a copy (-1 means at the end), so the extension made here is still ours to free.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "bad certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key` named `commonName`, signed by `issuerKey` as
// `issuer` (itself when issuer is null); a server's is for `altNames`.
CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                        bool isCa, const char* altNames = "DNS:localhost,IP:127.0.0.1,IP:::1") {
    CertPtr cert(X509_new());
    check(cert != nullptr, "out of memory");
    // Versions count from zero, so 2 means X.509 v3, the version that may carry extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    check(RAND_bytes(serial, sizeof serial) == 1, "no random serial");
    // Clearing the top bit (0xff becomes 0x7f) keeps the serial within eight bytes as a positive
    // DER integer, with no leading zero byte.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour in the past tolerates a clock that runs slightly behind; the end is seven
    // days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Tolkaro tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // For the self-signed CA the signer is the certificate itself, so its subject name must be
    // complete before it is copied as the issuer name.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (isCa) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Copies the issuer's subject key identifier, and fails if there is none; the CA received
        // its own when it was made.
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    }
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign returns the signature's size, or 0 on failure.
    check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing failed");
    return cert;
}

// The BIO keeps ownership of `data`; the QByteArray copies the bytes, so they outlive the BIO that
// the callers free on return.
QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

QByteArray certificatePem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM export failed");
    return bioBytes(bio.get());
}

// The null cipher writes the key unencrypted, so QSslKey can read it without a passphrase.
QByteArray keyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM export failed");
    return bioBytes(bio.get());
}

// Being a function's static, the folder is made on first use and removed when the process's
// statics are destroyed.
QTemporaryDir& caFolder() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tolkaro-test-ca-XXXXXX"));
    return dir;
}

}  // namespace

TestTls::TestTls() {
    KeyPtr caKey = makeKey();
    CertPtr ca = makeCertificate(caKey.get(), "Tolkaro Test CA", nullptr, caKey.get(), true);
    KeyPtr serverKey = makeKey();
    CertPtr server = makeCertificate(serverKey.get(), "localhost", ca.get(), caKey.get(), false);
    CertPtr elsewhere = makeCertificate(serverKey.get(), "elsewhere.invalid", ca.get(), caKey.get(), false,
                                        "DNS:elsewhere.invalid");

    ca_ = QSslCertificate(certificatePem(ca.get()), QSsl::Pem);
    serverCert_ = QSslCertificate(certificatePem(server.get()), QSsl::Pem);
    elsewhereCert_ = QSslCertificate(certificatePem(elsewhere.get()), QSsl::Pem);
    serverKey_ = QSslKey(keyPem(serverKey.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    // Qt's constructors report unreadable PEM by yielding a null object, not by throwing, so it
    // has to be asked for here.
    check(!ca_.isNull() && !serverCert_.isNull() && !elsewhereCert_.isNull() && !serverKey_.isNull(),
          "Qt could not read the generated certificates");

    check(caFolder().isValid(), "no temporary folder for the CA file");
    caFile_ = caFolder().filePath(QStringLiteral("test-ca.pem"));
    // writeCaFile() reads ca_, so this must follow its assignment.
    check(writeCaFile(caFile_), "cannot write the CA file");
}

// If the constructor throws, the static stays uninitialised and the next call tries again.
const TestTls& TestTls::shared() {
    static const TestTls tls;
    return tls;
}

QSslConfiguration TestTls::serverConfiguration() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The server's own certificate must come first in the chain, followed by its issuer.
    config.setLocalCertificateChain({serverCert_, ca_});
    config.setPrivateKey(serverKey_);
    return config;
}

QSslConfiguration TestTls::elsewhereConfiguration() const {
    QSslConfiguration config = serverConfiguration();
    config.setLocalCertificateChain({elsewhereCert_, ca_});
    return config;
}

bool TestTls::writeCaFile(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(ca_.toPem()) > 0;
}
