#include "crypto/cc.h"
#include "crypto/cc_binding.h"

using namespace platform::cryptolib;
using crypto_detail::entry;

QByteArray CC::randomData(qsizetype size) {
    static constexpr std::string_view op = "randomData(_:)";
    const auto here = std::source_location::current();
    if (size < 0) {
        crypto_detail::fail(CCError::paramError, op, here);
    }
    auto generate = entry<CCRandomGenerateBytesFn>(EntryPoint::randomGenerateBytes, op, here);
    QByteArray bytes(size, Qt::Uninitialized);
    // A generator that fails must not hand back predictable bytes as salts or IVs.
    if (const CCStatus status = generate(bytes.data(), std::size_t(size)); status != kCCSuccess) {
        bytes.fill('\0');
        crypto_detail::fail(CCError::rngFailure, op, here);
    }
    return bytes;
}

QByteArray CC::computeDigest(const QByteArray& data, DigestAlgorithm algorithm) {
    static constexpr std::string_view op = "computeDigest(_:algorithm:)";
    const auto here = std::source_location::current();
    auto outputSize = entry<CCDigestGetOutputSizeFn>(EntryPoint::digestGetOutputSize, op, here);
    auto digest = entry<CCDigestFn>(EntryPoint::digest, op, here);
    const std::size_t size = outputSize(std::uint32_t(algorithm));
    QByteArray result(qsizetype(size), Qt::Uninitialized);
    if (size == 0) {
        return result;
    }
    // A digest that was not computed is an error, never a buffer of zeros.
    crypto_detail::check(digest(std::uint32_t(algorithm), reinterpret_cast<const std::uint8_t*>(data.constData()),
                                std::size_t(data.size()), reinterpret_cast<std::uint8_t*>(result.data())),
                         op, here);
    return result;
}

QByteArray CC::computeHMAC(const QByteArray& data, HMACAlg algorithm, const QByteArray& key) {
    static constexpr std::string_view op = "computeHMAC(_:algorithm:key:)";
    auto hmac = entry<CCHmacFn>(EntryPoint::hmac, op, std::source_location::current());
    QByteArray mac(macLength(algorithm), '\0');
    hmac(std::uint32_t(algorithm), key.constData(), std::size_t(key.size()), data.constData(),
         std::size_t(data.size()), mac.data());
    return mac;
}
