#include "crypto/cc_mac_kdf.h"

#include "crypto/cc_binding.h"

#include <QString>

using namespace platform::cryptolib;
using crypto_detail::entry;

std::optional<CC::CRC::Mode> CC::CRC::mode(std::uint32_t rawValue) {
    if ((rawValue >= 10 && rawValue <= 14) || (rawValue >= 20 && rawValue <= 31) ||
        (rawValue >= 40 && rawValue <= 46) || rawValue == 60) {
        return Mode(rawValue);
    }
    return std::nullopt;
}

bool CC::CRC::isAvailable() { return resolve(EntryPoint::crc) != nullptr; }

std::uint64_t CC::CRC::crc(const QByteArray& input, Mode mode) {
    static constexpr std::string_view op = "crc(_:mode:)";
    const auto here = std::source_location::current();
    auto call = entry<CNCRCFn>(EntryPoint::crc, op, here);
    std::uint64_t result = 0;
    crypto_detail::check(call(std::uint32_t(mode), input.constData(), std::size_t(input.size()), &result), op, here);
    return result;
}

bool CC::CMAC::isAvailable() { return resolve(EntryPoint::aesCmac) != nullptr; }

QByteArray CC::CMAC::computeAESCMAC(const QByteArray& data, const QByteArray& key) {
    static constexpr std::string_view op = "computeAESCMAC(_:key:)";
    const auto here = std::source_location::current();
    auto call = entry<CCAESCmacFn>(EntryPoint::aesCmac, op, here);
    // The library reads 16 key bytes whatever it is given.
    if (key.size() != 16) {
        crypto_detail::fail(CCError::paramError, op, here);
    }
    QByteArray mac(16, '\0');
    call(key.constData(), reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()), mac.data());
    return mac;
}

std::optional<CC::KeyDerivation::PRFAlg> CC::KeyDerivation::prfAlg(std::uint32_t rawValue) {
    return rawValue >= 1 && rawValue <= 5 ? std::optional(PRFAlg(rawValue)) : std::nullopt;
}

int CC::KeyDerivation::derivedKeyLength(PRFAlg prf) {
    switch (prf) {
    case PRFAlg::sha1: return 20;
    case PRFAlg::sha224: return 28;
    case PRFAlg::sha256: return 32;
    case PRFAlg::sha384: return 48;
    case PRFAlg::sha512: return 64;
    }
    return 0;
}

bool CC::KeyDerivation::isAvailable() { return resolve(EntryPoint::keyDerivationPBKDF) != nullptr; }

QByteArray CC::KeyDerivation::PBKDF2(const QString& password, const QByteArray& salt, PRFAlg prf,
                                     std::uint32_t rounds) {
    static constexpr std::string_view op = "PBKDF2(_:salt:prf:rounds:)";
    const auto here = std::source_location::current();
    auto call = entry<CCKeyDerivationPBKDFFn>(EntryPoint::keyDerivationPBKDF, op, here);
    if (rounds == 0) {
        crypto_detail::fail(CCError::paramError, op, here);
    }
    const QByteArray bytes = password.toUtf8();
    QByteArray derived(derivedKeyLength(prf), '\0');
    crypto_detail::check(call(2, bytes.constData(), std::size_t(bytes.size()),
                              reinterpret_cast<const std::uint8_t*>(salt.constData()), std::size_t(salt.size()),
                              std::uint32_t(prf), rounds, reinterpret_cast<std::uint8_t*>(derived.data()),
                              std::size_t(derived.size())),
                         op, here);
    return derived;
}

const QByteArray& CC::KeyWrap::standardIV() {
    static const QByteArray iv(8, char(0xA6));
    return iv;
}

bool CC::KeyWrap::isAvailable() {
    return resolve(EntryPoint::symmetricKeyWrap) && resolve(EntryPoint::symmetricKeyUnwrap) &&
           resolve(EntryPoint::symmetricWrappedSize) && resolve(EntryPoint::symmetricUnwrappedSize);
}

namespace {

QByteArray wrapOrUnwrap(bool wrapping, const QByteArray& iv, const QByteArray& kek, const QByteArray& input) {
    const std::string_view op = wrapping ? "SymmetricKeyWrap(_:kek:rawKey:)" : "SymmetricKeyUnwrap(_:kek:wrappedKey:)";
    const auto here = std::source_location::current();
    auto size = wrapping ? entry<CCSymmetricWrappedSizeFn>(CC::EntryPoint::symmetricWrappedSize, op, here)
                         : entry<CCSymmetricUnwrappedSizeFn>(CC::EntryPoint::symmetricUnwrappedSize, op, here);
    auto call = wrapping ? entry<CCSymmetricKeyWrapFn>(CC::EntryPoint::symmetricKeyWrap, op, here)
                         : entry<CCSymmetricKeyUnwrapFn>(CC::EntryPoint::symmetricKeyUnwrap, op, here);
    std::size_t length = size(1, std::size_t(input.size()));
    QByteArray output(qsizetype(length), '\0');
    const auto bytes = [](const QByteArray& b) { return reinterpret_cast<const std::uint8_t*>(b.constData()); };
    crypto_detail::check(call(1, bytes(iv), std::size_t(iv.size()), bytes(kek), std::size_t(kek.size()), bytes(input),
                              std::size_t(input.size()), reinterpret_cast<std::uint8_t*>(output.data()), &length),
                         op, here);
    output.truncate(qsizetype(length));
    return output;
}

} // namespace

QByteArray CC::KeyWrap::SymmetricKeyWrap(const QByteArray& iv, const QByteArray& kek, const QByteArray& rawKey) {
    return wrapOrUnwrap(true, iv, kek, rawKey);
}

QByteArray CC::KeyWrap::SymmetricKeyUnwrap(const QByteArray& iv, const QByteArray& kek, const QByteArray& wrappedKey) {
    return wrapOrUnwrap(false, iv, kek, wrappedKey);
}
