#include "crypto/cc_rsa.h"

#include "crypto/cc_binding.h"

using namespace platform::cryptolib;
using crypto_detail::entry;

namespace {

CCRSACryptorReleaseFn releaser(std::string_view op, const std::source_location& here) {
    return entry<CCRSACryptorReleaseFn>(CC::EntryPoint::rsaRelease, op, here);
}

} // namespace

std::optional<CC::RSA::AsymmetricPadding> CC::RSA::asymmetricPadding(std::uint32_t rawValue) {
    return rawValue == 1001 || rawValue == 1002 ? std::optional(AsymmetricPadding(rawValue)) : std::nullopt;
}

std::optional<CC::RSA::AsymmetricSAPadding> CC::RSA::asymmetricSAPadding(std::uint32_t rawValue) {
    return rawValue == 1001 || rawValue == 1002 ? std::optional(AsymmetricSAPadding(rawValue)) : std::nullopt;
}

bool CC::RSA::isAvailable() {
    for (int i = int(EntryPoint::rsaGeneratePair); i <= int(EntryPoint::rsaCrypt); ++i) {
        if (resolve(EntryPoint(i)) == nullptr) {
            return false;
        }
    }
    return true;
}

CC::RSA::KeyRef CC::RSA::importFromDERKey(const QByteArray& derKey) {
    static constexpr std::string_view op = "importFromDERKey(_:)";
    const auto here = std::source_location::current();
    auto import = entry<CCRSACryptorImportFn>(EntryPoint::rsaImport, op, here);
    KeyRef key = nullptr;
    crypto_detail::check(import(derKey.constData(), std::size_t(derKey.size()), &key), op, here);
    if (key == nullptr) {
        crypto_detail::fail(CCError::decodeError, op, here);
    }
    return key;
}

QByteArray CC::RSA::exportToDERKey(KeyRef key) {
    static constexpr std::string_view op = "exportToDERKey(_:)";
    const auto here = std::source_location::current();
    auto exportKey = entry<CCRSACryptorExportFn>(EntryPoint::rsaExport, op, here);
    QByteArray der(8192, '\0');
    std::size_t length = 8192;
    crypto_detail::check(exportKey(key, der.data(), &length), op, here);
    der.truncate(qsizetype(length));
    return der;
}

CC::RSA::KeyType CC::RSA::keyTypeOf(KeyRef key) {
    auto keyType = reinterpret_cast<CCRSAGetKeyTypeFn>(resolve(EntryPoint::rsaGetKeyType));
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

int CC::RSA::keyLengthOf(KeyRef key) {
    auto keySize = entry<CCRSAGetKeySizeFn>(EntryPoint::rsaGetKeySize, "keySize", std::source_location::current());
    const int bits = keySize(key);
    return bits > 0 ? (bits + 7) / 8 : 0;
}

QByteArray CC::RSA::crypt(const QByteArray& data, KeyRef key) {
    static constexpr std::string_view op = "crypt(_:key:)";
    const auto here = std::source_location::current();
    auto raw = entry<CCRSACryptorCryptFn>(EntryPoint::rsaCrypt, op, here);
    QByteArray output(data.size(), '\0');
    std::size_t length = std::size_t(data.size());
    crypto_detail::check(raw(key, data.constData(), std::size_t(data.size()), output.data(), &length), op, here);
    output.truncate(qsizetype(length));
    return output;
}

std::pair<QByteArray, QByteArray> CC::RSA::generateKeyPair(std::int64_t keySize) {
    static constexpr std::string_view op = "generateKeyPair(_:)";
    const auto here = std::source_location::current();
    auto generate = entry<CCRSACryptorGeneratePairFn>(EntryPoint::rsaGeneratePair, op, here);
    const auto release = releaser(op, here);
    if (keySize <= 0) {
        crypto_detail::fail(CCError::paramError, op, here);
    }
    CCRSACryptorRef publicRef = nullptr;
    CCRSACryptorRef privateRef = nullptr;
    const CCStatus status = generate(std::size_t(keySize), 65537, &publicRef, &privateRef);
    // Released private first, then public, on every way out.
    crypto_detail::Released publicKey{release, publicRef};
    crypto_detail::Released privateKey{release, privateRef};
    crypto_detail::check(status, op, here);
    if (publicRef == nullptr || privateRef == nullptr) {
        crypto_detail::fail(CCError::unspecifiedError, op, here);
    }
    QByteArray privateDer = exportToDERKey(privateRef);
    QByteArray publicDer = exportToDERKey(publicRef);
    return {privateDer, publicDer};
}

QByteArray CC::RSA::getPublicKeyFromPrivateKey(const QByteArray& derKey) {
    static constexpr std::string_view op = "getPublicKeyFromPrivateKey(_:)";
    const auto here = std::source_location::current();
    auto derive = entry<CCRSACryptorGetPublicKeyFromPrivateKeyFn>(EntryPoint::rsaGetPublicKeyFromPrivateKey, op, here);
    const auto release = releaser(op, here);
    crypto_detail::Released imported{release, importFromDERKey(derKey)};
    if (keyTypeOf(imported.ref) != KeyType::privateKey) {
        crypto_detail::fail(CCError::paramError, op, here);
    }
    crypto_detail::Released derived{release, derive(imported.ref)};
    if (derived.ref == nullptr) {
        crypto_detail::fail(CCError::unspecifiedError, op, here);
    }
    return exportToDERKey(derived.ref);
}

namespace {

QByteArray rsaCipher(bool encrypting, const QByteArray& message, const QByteArray& derKey, const QByteArray& tag,
                     CC::RSA::AsymmetricPadding padding, CC::DigestAlgorithm digest, const std::source_location& here) {
    const std::string_view op =
        encrypting ? "encrypt(_:derKey:tag:padding:digest:)" : "decrypt(_:derKey:tag:padding:digest:)";
    auto call = encrypting ? entry<CCRSACryptorEncryptFn>(CC::EntryPoint::rsaEncrypt, op, here)
                           : entry<CCRSACryptorDecryptFn>(CC::EntryPoint::rsaDecrypt, op, here);
    crypto_detail::Released key{releaser(op, here), CC::RSA::importFromDERKey(derKey)};
    const int keyLength = CC::RSA::keyLengthOf(key.ref);
    QByteArray output(keyLength, '\0');
    std::size_t length = std::size_t(keyLength);
    crypto_detail::check(call(key.ref, std::uint32_t(padding), message.constData(), std::size_t(message.size()),
                              output.data(), &length, tag.constData(), std::size_t(tag.size()), std::uint32_t(digest)),
                         op, here);
    output.truncate(qsizetype(length));
    return output;
}

} // namespace

QByteArray CC::RSA::encrypt(const QByteArray& message, const QByteArray& derKey, const QByteArray& tag,
                            AsymmetricPadding padding, DigestAlgorithm digest) {
    return rsaCipher(true, message, derKey, tag, padding, digest, std::source_location::current());
}

QByteArray CC::RSA::decrypt(const QByteArray& message, const QByteArray& derKey, const QByteArray& tag,
                            AsymmetricPadding padding, DigestAlgorithm digest) {
    return rsaCipher(false, message, derKey, tag, padding, digest, std::source_location::current());
}
