#pragma once

#include "crypto/cc.h"
#include "platform/cryptolib/entry_points.h"

#include <cstdint>
#include <utility>

// RSA over PKCS#1 DER keys: key pairs, PKCS#1 v1.5 and OAEP encryption, and
// PKCS#1 v1.5 and PSS signatures (PSS encoded here, the library doing only the
// raw RSA operation).
class CC::RSA {
public:
    RSA() = delete;

    enum class AsymmetricPadding : std::uint32_t { pkcs1 = 1001, oaep = 1002 };
    enum class AsymmetricSAPadding : std::uint32_t { pkcs15 = 1001, pss = 1002 };
    static std::optional<AsymmetricPadding> asymmetricPadding(std::uint32_t rawValue);
    static std::optional<AsymmetricSAPadding> asymmetricSAPadding(std::uint32_t rawValue);

    static bool isAvailable();

    // The private DER key, then the public one; public exponent 65537.
    static std::pair<QByteArray, QByteArray> generateKeyPair(std::int64_t keySize);
    static QByteArray getPublicKeyFromPrivateKey(const QByteArray& derKey);
    static QByteArray encrypt(const QByteArray& message, const QByteArray& derKey, const QByteArray& tag,
                              AsymmetricPadding padding, DigestAlgorithm digest);
    static QByteArray decrypt(const QByteArray& message, const QByteArray& derKey, const QByteArray& tag,
                              AsymmetricPadding padding, DigestAlgorithm digest);

    static QByteArray sign(const QByteArray& message, const QByteArray& derKey, AsymmetricSAPadding padding,
                           DigestAlgorithm digest, std::int64_t saltLen);
    static bool verify(const QByteArray& message, const QByteArray& derKey, AsymmetricSAPadding padding,
                       DigestAlgorithm digest, std::int64_t saltLen, const QByteArray& signedData);

    // Steps shared by the operations above. A key reference never leaves CC::RSA's
    // callers' call; these never release the reference they are given.
    enum class KeyType { publicKey = 0, privateKey = 1, blankPublicKey = 97, blankPrivateKey = 98, badKey = 99 };
    using KeyRef = platform::cryptolib::CCRSACryptorRef;
    static KeyRef importFromDERKey(const QByteArray& derKey);
    static QByteArray exportToDERKey(KeyRef key);
    static KeyType keyTypeOf(KeyRef key);
    static QByteArray crypt(const QByteArray& data, KeyRef key);
    // Key length in bytes (modulus bits rounded up to whole bytes).
    static int keyLengthOf(KeyRef key);

    // EMSA-PSS (RFC 8017, 9.1) for a modulus of keyBits bits: emBits = keyBits - 1.
    static QByteArray add_pss_padding(DigestAlgorithm digest, std::int64_t saltLength, int keyBits,
                                      const QByteArray& message);
    static bool verify_pss_padding(DigestAlgorithm digest, std::int64_t saltLength, int keyBits,
                                   const QByteArray& message, const QByteArray& encMessage);
    static QByteArray mgf1(DigestAlgorithm digest, const QByteArray& seed, qsizetype maskLength);
};
