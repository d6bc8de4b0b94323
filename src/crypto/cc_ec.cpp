#include "crypto/cc_ec.h"

#include "crypto/cc_binding.h"

#include <openssl/crypto.h>

using namespace platform::cryptolib;
using crypto_detail::entry;

namespace {

CCECCryptorReleaseFn releaser(std::string_view op, const std::source_location& here) {
    return entry<CCECCryptorReleaseFn>(CC::EntryPoint::ecRelease, op, here);
}

} // namespace

bool CC::EC::isAvailable() {
    for (int i = int(EntryPoint::ecGeneratePair); i <= int(EntryPoint::ecGetPublicKeyFromPrivateKey); ++i) {
        if (resolve(EntryPoint(i)) == nullptr) {
            return false;
        }
    }
    return true;
}

CC::EC::KeyRef CC::EC::importKey(const QByteArray& key, KeyFormat format, KeyType keyType) {
    static constexpr std::string_view op = "importKey(_:format:keyType:)";
    const auto here = std::source_location::current();
    auto import = entry<CCECCryptorImportKeyFn>(EntryPoint::ecImportKey, op, here);
    KeyRef ref = nullptr;
    crypto_detail::check(import(std::uint32_t(format), key.constData(), std::size_t(key.size()), int(keyType), &ref),
                         op, here);
    if (ref == nullptr) {
        crypto_detail::fail(CCError::decodeError, op, here);
    }
    return ref;
}

QByteArray CC::EC::exportKey(KeyRef key, KeyFormat format, KeyType type) {
    static constexpr std::string_view op = "exportKey(_:format:type:)";
    const auto here = std::source_location::current();
    auto exportKey = entry<CCECCryptorExportKeyFn>(EntryPoint::ecExportKey, op, here);
    QByteArray out(8192, '\0');
    std::size_t length = 8192;
    crypto_detail::check(exportKey(std::uint32_t(format), out.data(), &length, int(type), key), op, here);
    out.truncate(qsizetype(length));
    return out;
}

CC::EC::KeyType CC::EC::keyTypeOf(KeyRef key) {
    auto keyType = reinterpret_cast<CCECGetKeyTypeFn>(resolve(EntryPoint::ecGetKeyType));
    if (keyType == nullptr) {
        return KeyType::badKey;
    }
    switch (keyType(key)) {
    case 0: return KeyType::publicKey;
    case 1: return KeyType::privateKey;
    case 97: return KeyType::blankPublicKey;
    case 98: return KeyType::blankPrivateKey;
    default: return KeyType::badKey;
    }
}

CC::EC::KeyComponents CC::EC::getKeyComponents(KeyRef key) {
    static constexpr std::string_view op = "getKeyComponents(_:)";
    const auto here = std::source_location::current();
    auto components = entry<CCECCryptorGetKeyComponentsFn>(EntryPoint::ecGetKeyComponents, op, here);
    std::size_t keySize = 0;
    QByteArray x(8192, '\0'), y(8192, '\0'), d(8192, '\0');
    std::size_t xLength = 8192, yLength = 8192, dLength = 8192;
    const auto bytes = [](QByteArray& b) { return reinterpret_cast<std::uint8_t*>(b.data()); };
    crypto_detail::check(components(key, &keySize, bytes(x), &xLength, bytes(y), &yLength, bytes(d), &dLength), op, here);
    x.truncate(qsizetype(xLength));
    y.truncate(qsizetype(yLength));
    d.truncate(qsizetype(dLength));
    if (keyTypeOf(key) == KeyType::publicKey) {
        d.clear();
    }
    return {std::int64_t(keySize), x, y, d};
}

std::pair<QByteArray, QByteArray> CC::EC::generateKeyPair(std::int64_t keySize) {
    static constexpr std::string_view op = "generateKeyPair(_:)";
    const auto here = std::source_location::current();
    auto generate = entry<CCECCryptorGeneratePairFn>(EntryPoint::ecGeneratePair, op, here);
    const auto release = releaser(op, here);
    if (keySize <= 0) {
        crypto_detail::fail(CCError::paramError, op, here);
    }
    CCECCryptorRef publicRef = nullptr, privateRef = nullptr;
    const CCStatus status = generate(std::size_t(keySize), &publicRef, &privateRef);
    crypto_detail::Released publicKey{release, publicRef};
    crypto_detail::Released privateKey{release, privateRef}; // released first
    crypto_detail::check(status, op, here);
    if (publicRef == nullptr || privateRef == nullptr) {
        crypto_detail::fail(CCError::unspecifiedError, op, here);
    }
    QByteArray privateBytes = exportKey(privateRef, KeyFormat::binary, KeyType::privateKey);
    QByteArray publicBytes = exportKey(publicRef, KeyFormat::binary, KeyType::publicKey);
    return {privateBytes, publicBytes};
}

QByteArray CC::EC::derivePublicKey(const QByteArray& privateKey) {
    static constexpr std::string_view op = "derivePublicKey(_:)";
    const auto here = std::source_location::current();
    auto derive = entry<CCECCryptorGetPublicKeyFromPrivateKeyFn>(EntryPoint::ecGetPublicKeyFromPrivateKey, op, here);
    const auto release = releaser(op, here);
    crypto_detail::Released imported{release, importKey(privateKey, KeyFormat::binary, KeyType::privateKey)};
    crypto_detail::Released derived{release, derive(imported.ref)};
    if (derived.ref == nullptr) {
        crypto_detail::fail(CCError::unspecifiedError, op, here);
    }
    return exportKey(derived.ref, KeyFormat::binary, KeyType::publicKey);
}

QByteArray CC::EC::signHash(const QByteArray& privateKey, const QByteArray& hash) {
    static constexpr std::string_view op = "signHash(_:hash:)";
    const auto here = std::source_location::current();
    auto sign = entry<CCECCryptorSignHashFn>(EntryPoint::ecSignHash, op, here);
    crypto_detail::Released key{releaser(op, here), importKey(privateKey, KeyFormat::binary, KeyType::privateKey)};
    QByteArray signature(4096, '\0');
    std::size_t length = 4096;
    crypto_detail::check(sign(key.ref, hash.constData(), std::size_t(hash.size()), signature.data(), &length), op, here);
    signature.truncate(qsizetype(length));
    return signature;
}

bool CC::EC::verifyHash(const QByteArray& publicKey, const QByteArray& hash, const QByteArray& signedData) {
    static constexpr std::string_view op = "verifyHash(_:hash:signedData:)";
    const auto here = std::source_location::current();
    auto verify = entry<CCECCryptorVerifyHashFn>(EntryPoint::ecVerifyHash, op, here);
    crypto_detail::Released key{releaser(op, here), importKey(publicKey, KeyFormat::binary, KeyType::publicKey)};
    std::uint32_t valid = 0;
    crypto_detail::check(verify(key.ref, hash.constData(), std::size_t(hash.size()), signedData.constData(),
                                std::size_t(signedData.size()), &valid),
                         op, here);
    return valid != 0;
}

QByteArray CC::EC::computeSharedSecret(const QByteArray& privateKey, const QByteArray& publicKey) {
    static constexpr std::string_view op = "computeSharedSecret(_:publicKey:)";
    const auto here = std::source_location::current();
    auto compute = entry<CCECCryptorComputeSharedSecretFn>(EntryPoint::ecComputeSharedSecret, op, here);
    const auto release = releaser(op, here);
    crypto_detail::Released own{release, importKey(privateKey, KeyFormat::binary, KeyType::privateKey)};
    crypto_detail::Released peer{release, importKey(publicKey, KeyFormat::binary, KeyType::publicKey)};
    QByteArray secret(8192, '\0');
    std::size_t length = 8192;
    const CCStatus status = compute(own.ref, peer.ref, secret.data(), &length);
    if (status != kCCSuccess) {
        OPENSSL_cleanse(secret.data(), std::size_t(secret.size()));
        crypto_detail::check(status, op, here);
    }
    secret.truncate(qsizetype(length));
    return secret;
}

CC::EC::KeyComponents CC::EC::publicKeyComponents(const QByteArray& publicKey) {
    const auto here = std::source_location::current();
    crypto_detail::Released key{releaser("publicKeyComponents(_:)", here), importKey(publicKey, KeyFormat::binary, KeyType::publicKey)};
    return getKeyComponents(key.ref);
}

CC::EC::KeyComponents CC::EC::privateKeyComponents(const QByteArray& privateKey) {
    const auto here = std::source_location::current();
    crypto_detail::Released key{releaser("privateKeyComponents(_:)", here),
                 importKey(privateKey, KeyFormat::binary, KeyType::privateKey)};
    return getKeyComponents(key.ref);
}

QByteArray CC::EC::createFromData(std::int64_t keySize, const QByteArray& x, const QByteArray& y) {
    static constexpr std::string_view op = "createFromData(_:_:_:)";
    const auto here = std::source_location::current();
    auto create = entry<CCECCryptorCreateFromDataFn>(EntryPoint::ecCreateFromData, op, here);
    const auto release = releaser(op, here);
    if (keySize <= 0) {
        crypto_detail::fail(CCError::paramError, op, here);
    }
    CCECCryptorRef ref = nullptr;
    const CCStatus status = create(std::size_t(keySize), reinterpret_cast<const std::uint8_t*>(x.constData()),
                                   std::size_t(x.size()), reinterpret_cast<const std::uint8_t*>(y.constData()),
                                   std::size_t(y.size()), &ref);
    crypto_detail::Released key{release, ref};
    crypto_detail::check(status, op, here);
    if (ref == nullptr) {
        crypto_detail::fail(CCError::unspecifiedError, op, here);
    }
    return exportKey(ref, KeyFormat::binary, KeyType::publicKey);
}
