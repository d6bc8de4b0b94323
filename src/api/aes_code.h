#pragma once

#include <QByteArray>
#include <QString>

// Deciphers the keys that the service delivers: AES-256 in CBC mode with
// PKCS#7 padding, Base64 text on the wire. The key (32 ASCII characters) and
// the initialisation vector (16) are the settings "aesCodeKey" and
// "aesCodeIV", empty unless configured; with no usable key every result is "".
class AESCode {
public:
    // Any failure (bad Base64, bad length, bad padding, no key, not UTF-8) gives "".
    static QString decrypt(const QString& base64);
    // The inverse, used to keep delivered keys enciphered at rest; "" on failure.
    static QString encrypt(const QString& text);

    // The same with explicit parameters (key and IV as their UTF-8 bytes).
    static QString decrypt(const QString& base64, const QByteArray& key, const QByteArray& iv);
    static QString encrypt(const QString& text, const QByteArray& key, const QByteArray& iv);
};
