#include "crypto/cc.h"
#include "crypto/diagnostic.h"
#include "crypto/key_convert.h"
#include "crypto/pem_base64.h"

#include <source_location>

namespace {

const QString kAes128Prefix = QStringLiteral("Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,");
const QString kAes256Prefix = QStringLiteral("Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,");
// Where the IV's hex text starts and ends in the body (the prefixes are of equal length).
const qsizetype kIvStart = kAes128Prefix.size();
const qsizetype kIvEnd = kIvStart + 32;

[[noreturn]] void failPem(const PEM::SwError& error, const std::source_location& where) {
    if (PEM::diagnosticLevel.load(std::memory_order_relaxed) >= 1) {
        crypto_detail::printDiagnosticLine(where, "toDER(_:passphrase:)", "Tolkaro.PEM.SwError", error.printed(),
                                           std::nullopt);
    }
    throw error;
}

[[noreturn]] void failConvert(SwKeyConvert::SwError error, std::string_view op, const std::source_location& where) {
    if (SwKeyConvert::diagnosticLevel.load(std::memory_order_relaxed) >= 1) {
        crypto_detail::printDiagnosticLine(where, op, "Tolkaro.SwKeyConvert.SwError", SwKeyConvert::caseName(error),
                                           std::nullopt);
    }
    throw error;
}

} // namespace

QByteArray PEM::EncryptedPrivateKey::deriveKey(const QString& passphrase, const QByteArray& iv, EncMode mode) {
    const QByteArray p = passphrase.toUtf8();
    const QByteArray s = iv.left(8);
    const QByteArray d1 = CC::computeDigest(p + s, CC::DigestAlgorithm::md5);
    if (mode == EncMode::aes128CBC) {
        return d1;
    }
    return d1 + CC::computeDigest(d1 + p + s, CC::DigestAlgorithm::md5);
}

QString PEM::EncryptedPrivateKey::derToPEM(const QByteArray& der, const QString& passphrase, EncMode mode) {
    const QByteArray iv = CC::randomData(16);
    const QByteArray key = deriveKey(passphrase, iv, mode);
    const QByteArray sealed =
        CC::crypt(CC::OpMode::encrypt, CC::BlockMode::cbc, CC::Algorithm::aes, CC::Padding::pkcs7Padding, der, key, iv);
    return QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\n") +
           (mode == EncMode::aes128CBC ? kAes128Prefix : kAes256Prefix) + hexEncoded(iv) + QStringLiteral("\n\n") +
           crypto_detail::writePemBase64(sealed) + QStringLiteral("\n-----END RSA PRIVATE KEY-----");
}

QByteArray PEM::EncryptedPrivateKey::toDER(const QString& pem, const QString& passphrase) {
    const auto here = std::source_location::current();
    const auto body = PEM::PrivateKey::pemBody(pem);
    if (!body) {
        failPem(SwError::parse("header"), here);
    }
    EncMode mode;
    if (body->startsWith(kAes128Prefix)) {
        mode = EncMode::aes128CBC;
    } else if (body->startsWith(kAes256Prefix)) {
        mode = EncMode::aes256CBC;
    } else {
        failPem(SwError{SwError::Kind::keyNotEncrypted, {}}, here);
    }
    if (body->size() < kIvEnd) {
        failPem(SwError::parse("iv"), here);
    }
    const auto iv = hexDecoded(body->mid(kIvStart, kIvEnd - kIvStart));
    // Fewer than 8 bytes leave the key derivation without its salt.
    if (!iv || iv->size() < 8) {
        failPem(SwError::parse("iv"), here);
    }
    const QByteArray key = deriveKey(passphrase, *iv, mode);
    const auto sealed = crypto_detail::readPemBase64(body->mid(kIvEnd));
    if (!sealed) {
        failPem(SwError::parse("base64decode"), here);
    }
    QByteArray plain;
    try {
        plain = CC::crypt(CC::OpMode::decrypt, CC::BlockMode::cbc, CC::Algorithm::aes, CC::Padding::pkcs7Padding,
                          *sealed, key, *iv);
    } catch (CC::CCError) {
        failPem(SwError{SwError::Kind::badPassphrase, {}}, here);
    }
    if (!PKCS8::PrivateKey::pkcs1Offset(plain)) {
        failPem(SwError{SwError::Kind::badPassphrase, {}}, here);
    }
    return plain;
}

QString SwKeyConvert::PrivateKey::encryptPEM(const QString& pem, const QString& passphrase,
                                             PEM::EncryptedPrivateKey::EncMode mode) {
    QByteArray der;
    try {
        der = PEM::PrivateKey::toDER(pem);
    } catch (const PEM::SwError&) {
        failConvert(SwError::invalidKey, "encryptPEM(_:passphrase:mode:)", std::source_location::current());
    }
    return PEM::EncryptedPrivateKey::derToPEM(der, passphrase, mode);
}

QString SwKeyConvert::PrivateKey::decryptPEM(const QString& pem, const QString& passphrase) {
    static constexpr std::string_view op = "decryptPEM(_:passphrase:)";
    QByteArray der;
    try {
        der = PEM::EncryptedPrivateKey::toDER(pem, passphrase);
    } catch (const PEM::SwError& error) {
        const SwError mapped = error.kind == PEM::SwError::Kind::badPassphrase     ? SwError::badPassphrase
                               : error.kind == PEM::SwError::Kind::keyNotEncrypted ? SwError::keyNotEncrypted
                                                                                   : SwError::invalidKey;
        failConvert(mapped, op, std::source_location::current());
    } catch (...) {
        failConvert(SwError::invalidKey, op, std::source_location::current());
    }
    return PEM::PrivateKey::derToPEM(der);
}
