#pragma once

#include "crypto/cc.h"
#include "platform/cryptolib/entry_points.h"

#include <cstdint>
#include <utility>

// Elliptic-curve keys (P-192 to P-521 by size) in the binary X9.63 format:
// pairs, ECDSA over a hash (DER signatures), ECDH and key components.
class CC::EC {
public:
    EC() = delete;

    struct KeyComponents {
        std::int64_t keySize = 0;
        QByteArray x;
        QByteArray y;
        QByteArray d; // empty for a public key
    };
    enum class KeyFormat : std::uint32_t { binary = 0, der = 1 };
    enum class KeyType { publicKey = 0, privateKey = 1, blankPublicKey = 97, blankPrivateKey = 98, badKey = 99 };

    static bool isAvailable();

    // The private key, then the public key.
    static std::pair<QByteArray, QByteArray> generateKeyPair(std::int64_t keySize);
    static QByteArray derivePublicKey(const QByteArray& privateKey);
    static QByteArray signHash(const QByteArray& privateKey, const QByteArray& hash);
    static bool verifyHash(const QByteArray& publicKey, const QByteArray& hash, const QByteArray& signedData);
    static QByteArray computeSharedSecret(const QByteArray& privateKey, const QByteArray& publicKey);
    static KeyComponents publicKeyComponents(const QByteArray& publicKey);
    static KeyComponents privateKeyComponents(const QByteArray& privateKey);
    static QByteArray createFromData(std::int64_t keySize, const QByteArray& x, const QByteArray& y);

    // Steps the operations share; none releases the reference it is given.
    using KeyRef = platform::cryptolib::CCECCryptorRef;
    static KeyRef importKey(const QByteArray& key, KeyFormat format, KeyType keyType);
    static QByteArray exportKey(KeyRef key, KeyFormat format, KeyType type);
    static KeyComponents getKeyComponents(KeyRef key);
    static KeyType keyTypeOf(KeyRef key);
};
