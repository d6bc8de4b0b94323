#include "crypto/cc_rsa.h"

#include "crypto/cc_binding.h"

#include <openssl/crypto.h>

using namespace platform::cryptolib;
using crypto_detail::entry;

namespace {

constexpr std::string_view kSignOp = "sign(_:derKey:padding:digest:saltLen:)";
constexpr std::string_view kVerifyOp = "verify(_:derKey:padding:digest:saltLen:signedData:)";
constexpr std::string_view kAddPssOp = "add_pss_padding(_:saltLength:keyLength:message:)";
constexpr std::string_view kVerifyPssOp = "verify_pss_padding(_:saltLength:keyLength:message:encMessage:)";

int keyBitsOf(CCRSACryptorRef key, std::string_view op, const std::source_location& here) {
    return entry<CCRSAGetKeySizeFn>(CC::EntryPoint::rsaGetKeySize, op, here)(key);
}

QByteArray mPrime(const QByteArray& mHash, const QByteArray& salt) {
    QByteArray m(8, '\0');
    m += mHash;
    m += salt;
    return m;
}

} // namespace

QByteArray CC::RSA::mgf1(DigestAlgorithm digest, const QByteArray& seed, qsizetype maskLength) {
    QByteArray mask;
    if (maskLength <= 0) {
        return mask;
    }
    QByteArray t = seed;
    t.append(4, '\0');
    mask.reserve(maskLength + 64);
    for (std::uint32_t counter = 0; mask.size() < maskLength; ++counter) {
        t[t.size() - 4] = char(counter >> 24);
        t[t.size() - 3] = char(counter >> 16);
        t[t.size() - 2] = char(counter >> 8);
        t[t.size() - 1] = char(counter);
        const QByteArray block = computeDigest(t, digest);
        if (block.isEmpty()) {
            break; // a digest without output cannot make a mask
        }
        mask += block;
    }
    mask.truncate(maskLength);
    return mask;
}

QByteArray CC::RSA::add_pss_padding(DigestAlgorithm digest, std::int64_t saltLength, int keyBits,
                                    const QByteArray& message) {
    const auto here = std::source_location::current();
    const int keyLength = (keyBits + 7) / 8;
    if (keyLength < 16 || saltLength < 0) {
        crypto_detail::fail(CCError::paramError, kAddPssOp, here);
    }
    const QByteArray mHash = computeDigest(message, digest);
    const qsizetype hLen = mHash.size();
    const int emBits = keyBits - 1;
    const qsizetype emLen = (emBits + 7) / 8;
    if (hLen == 0 || emLen < hLen + saltLength + 2) {
        crypto_detail::fail(CCError::paramError, kAddPssOp, here);
    }
    const QByteArray salt = randomData(qsizetype(saltLength));
    const QByteArray h = computeDigest(mPrime(mHash, salt), digest);
    const qsizetype dbLength = emLen - hLen - 1;
    QByteArray db(emLen - qsizetype(saltLength) - hLen - 2, '\0');
    db += char(0x01);
    db += salt;
    const QByteArray mask = mgf1(digest, h, dbLength);
    for (qsizetype i = 0; i < dbLength; ++i) {
        db[i] = char(db[i] ^ mask[i]);
    }
    const int zeroBits = int(8 * emLen - emBits);
    db[0] = char(std::uint8_t(db[0]) & (zeroBits >= 8 ? 0 : (0xFF >> zeroBits)));
    return db + h + char(0xBC);
}

bool CC::RSA::verify_pss_padding(DigestAlgorithm digest, std::int64_t saltLength, int keyBits,
                                 const QByteArray& message, const QByteArray& encMessage) {
    const auto here = std::source_location::current();
    const int keyLength = (keyBits + 7) / 8;
    if (keyLength < 16 || saltLength < 0) {
        crypto_detail::fail(CCError::paramError, kVerifyPssOp, here);
    }
    if (encMessage.isEmpty()) {
        return false;
    }
    const QByteArray mHash = computeDigest(message, digest);
    const qsizetype hLen = mHash.size();
    const int emBits = keyBits - 1;
    const qsizetype emLen = (emBits + 7) / 8;
    if (hLen == 0 || emLen < hLen + saltLength + 2 || encMessage.size() != emLen) {
        return false;
    }
    const auto* em = reinterpret_cast<const std::uint8_t*>(encMessage.constData());
    if (em[emLen - 1] != 0xBC) {
        return false;
    }
    const qsizetype dbLength = emLen - hLen - 1;
    const QByteArray h = encMessage.mid(dbLength, hLen);
    const int zeroBits = int(8 * emLen - emBits);
    if ((em[0] >> (8 - zeroBits)) != 0) {
        return false;
    }
    QByteArray db = encMessage.left(dbLength);
    const QByteArray mask = mgf1(digest, h, dbLength);
    for (qsizetype i = 0; i < dbLength; ++i) {
        db[i] = char(db[i] ^ mask[i]);
    }
    db[0] = char(std::uint8_t(db[0]) & (zeroBits >= 8 ? 0 : (0xFF >> zeroBits)));
    const qsizetype zeros = emLen - hLen - qsizetype(saltLength) - 2;
    for (qsizetype i = 0; i < zeros; ++i) {
        if (db[i] != '\0') {
            return false;
        }
    }
    if (db[zeros] != char(0x01)) {
        return false;
    }
    const QByteArray salt = db.right(qsizetype(saltLength));
    const QByteArray hPrime = computeDigest(mPrime(mHash, salt), digest);
    return hPrime.size() == h.size() && CRYPTO_memcmp(hPrime.constData(), h.constData(), std::size_t(h.size())) == 0;
}

QByteArray CC::RSA::sign(const QByteArray& message, const QByteArray& derKey, AsymmetricSAPadding padding,
                         DigestAlgorithm digest, std::int64_t saltLen) {
    const auto here = std::source_location::current();
    auto signer = entry<CCRSACryptorSignFn>(EntryPoint::rsaSign, kSignOp, here);
    crypto_detail::Released key{entry<CCRSACryptorReleaseFn>(EntryPoint::rsaRelease, kSignOp, here), importFromDERKey(derKey)};
    if (keyTypeOf(key.ref) != KeyType::privateKey) {
        crypto_detail::fail(CCError::paramError, kSignOp, here);
    }
    const int keyBits = keyBitsOf(key.ref, kSignOp, here);
    const int keyLength = (keyBits + 7) / 8;
    if (padding == AsymmetricSAPadding::pss) {
        QByteArray em = add_pss_padding(digest, saltLen, keyBits, message);
        // The raw operation takes a whole modulus: an EM one byte short (emBits a
        // multiple of 8) is the same number with a leading zero.
        if (em.size() < keyLength) {
            em.prepend(QByteArray(keyLength - em.size(), '\0'));
        }
        return crypt(em, key.ref);
    }
    const QByteArray mHash = computeDigest(message, digest);
    QByteArray signature(keyLength, '\0');
    std::size_t length = std::size_t(keyLength);
    crypto_detail::check(signer(key.ref, std::uint32_t(AsymmetricSAPadding::pkcs15), mHash.constData(),
                                std::size_t(mHash.size()), std::uint32_t(digest), 0, signature.data(), &length),
                         kSignOp, here);
    signature.truncate(qsizetype(length));
    return signature;
}

bool CC::RSA::verify(const QByteArray& message, const QByteArray& derKey, AsymmetricSAPadding padding,
                     DigestAlgorithm digest, std::int64_t saltLen, const QByteArray& signedData) {
    const auto here = std::source_location::current();
    auto verifier = entry<CCRSACryptorVerifyFn>(EntryPoint::rsaVerify, kVerifyOp, here);
    crypto_detail::Released key{entry<CCRSACryptorReleaseFn>(EntryPoint::rsaRelease, kVerifyOp, here), importFromDERKey(derKey)};
    if (keyTypeOf(key.ref) != KeyType::publicKey) {
        crypto_detail::fail(CCError::paramError, kVerifyOp, here);
    }
    const int keyBits = keyBitsOf(key.ref, kVerifyOp, here);
    const int keyLength = (keyBits + 7) / 8;
    if (padding == AsymmetricSAPadding::pss) {
        QByteArray em = crypt(signedData, key.ref);
        const qsizetype emLen = (keyBits - 1 + 7) / 8;
        if (em.size() == keyLength && emLen < keyLength) {
            if (em[0] != '\0') {
                return false;
            }
            em.remove(0, keyLength - emLen);
        }
        return verify_pss_padding(digest, saltLen, keyBits, message, em);
    }
    const QByteArray mHash = computeDigest(message, digest);
    const CCStatus status = verifier(key.ref, std::uint32_t(AsymmetricSAPadding::pkcs15), mHash.constData(),
                                     std::size_t(mHash.size()), std::uint32_t(digest), 0, signedData.constData(),
                                     std::size_t(signedData.size()));
    if (status == kCCOverflow) {
        return false;
    }
    crypto_detail::check(status, kVerifyOp, here);
    return true;
}
