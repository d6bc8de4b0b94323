#pragma once

// RSA keys between PEM text, PKCS#1 DER and the PKCS#8-style wrappings, and
// passphrase-protected PEM private keys in OpenSSL's traditional format.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// PEM armour and Base64; errors are PEM::SwError values.
class PEM {
public:
    PEM() = delete;

    struct SwError {
        enum class Kind { parse, badPassphrase, keyNotEncrypted };
        Kind kind;
        std::string text; // the failed step for parse: "header", "base64decode", "iv"

        static SwError parse(std::string step) { return {Kind::parse, std::move(step)}; }
        // "parse(\"header\")", "badPassphrase", "keyNotEncrypted"
        std::string printed() const;
        bool operator==(const SwError& other) const { return kind == other.kind && text == other.text; }
    };

    static inline std::atomic<std::int64_t> diagnosticLevel{1};

    class PrivateKey;
    class PublicKey;
    class EncryptedPrivateKey;
};

class PEM::PrivateKey {
public:
    PrivateKey() = delete;
    // DER from "RSA PRIVATE KEY" or "PRIVATE KEY" armour, unchanged.
    static QByteArray toDER(const QString& pem);
    static QString derToPEM(const QByteArray& der);
    // The text between the markers; the text must start with the begin marker.
    static std::optional<QString> pemBody(const QString& pem);
};

class PEM::PublicKey {
public:
    PublicKey() = delete;
    static QByteArray toDER(const QString& pem);
    static QString derToPEM(const QByteArray& der);
};

class PEM::EncryptedPrivateKey {
public:
    EncryptedPrivateKey() = delete;
    enum class EncMode { aes128CBC, aes256CBC };

    // Traditional "Proc-Type: 4,ENCRYPTED" PEM with a fresh IV. The key
    // derivation is OpenSSL's (one MD5 round over passphrase and salt): weak
    // against guessing, kept because that is the format other tools read.
    static QString derToPEM(const QByteArray& der, const QString& passphrase, EncMode mode);
    static QByteArray toDER(const QString& pem, const QString& passphrase);
    static QByteArray deriveKey(const QString& passphrase, const QByteArray& iv, EncMode mode);
};

// The RSA algorithm header in DER keys.
class PKCS8 {
public:
    PKCS8() = delete;
    class PrivateKey;
    class PublicKey;
};

class PKCS8::PrivateKey {
public:
    PrivateKey() = delete;
    static std::optional<qsizetype> pkcs1Offset(const QByteArray& der);
    static std::optional<QByteArray> removeHeader(const QByteArray& der);
    static bool isRSAKey(const QByteArray& der) { return pkcs1Offset(der).has_value(); }
};

class PKCS8::PublicKey {
public:
    PublicKey() = delete;
    static std::optional<qsizetype> pkcs1Offset(const QByteArray& der);
    static std::optional<QByteArray> removeHeader(const QByteArray& der);
    static bool isRSAKey(const QByteArray& der) { return pkcs1Offset(der).has_value(); }
    static QByteArray prependHeader(const QByteArray& pkcs1);
};

// What callers use: every failure below becomes one of these.
class SwKeyConvert {
public:
    SwKeyConvert() = delete;
    enum class SwError { invalidKey = 0, badPassphrase = 1, keyNotEncrypted = 2 };
    static const char* caseName(SwError error);

    static inline std::atomic<std::int64_t> diagnosticLevel{1};

    class PrivateKey;
    class PublicKey;
};

class SwKeyConvert::PrivateKey {
public:
    PrivateKey() = delete;
    static QByteArray pemToPKCS1DER(const QString& pem);
    static QString pkcs1DERToPEM(const QByteArray& der) { return PEM::PrivateKey::derToPEM(der); }
    static QString encryptPEM(const QString& pem, const QString& passphrase, PEM::EncryptedPrivateKey::EncMode mode);
    static QString decryptPEM(const QString& pem, const QString& passphrase);
};

class SwKeyConvert::PublicKey {
public:
    PublicKey() = delete;
    static QByteArray pemToPKCS1DER(const QString& pem);
    static QByteArray pemToPKCS8DER(const QString& pem);
    static QString pkcs1DERToPEM(const QByteArray& der);
    static QString pkcs8DERToPEM(const QByteArray& der) { return PEM::PublicKey::derToPEM(der); }
};

QString hexEncoded(const QByteArray& bytes);
std::optional<QByteArray> hexDecoded(const QString& text);
