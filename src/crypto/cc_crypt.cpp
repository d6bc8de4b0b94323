#include "crypto/cc.h"
#include "crypto/cc_binding.h"

using namespace platform::cryptolib;
using crypto_detail::entry;

namespace {

bool ivChecked(CC::BlockMode mode) {
    switch (mode) {
    case CC::BlockMode::cbc:
    case CC::BlockMode::cfb:
    case CC::BlockMode::ctr:
    case CC::BlockMode::ofb:
    case CC::BlockMode::cfb8:
        return true;
    default:
        return false;
    }
}

// Modes whose IV (tweak, index) is one AES block that the library reads whole.
bool takesAesBlockIV(CC::BlockMode mode) {
    return mode == CC::BlockMode::xts || mode == CC::BlockMode::lrw || mode == CC::BlockMode::f8;
}

} // namespace

QByteArray CC::crypt(OpMode opMode, BlockMode blockMode, Algorithm algorithm, Padding padding,
                     const QByteArray& data, const QByteArray& key, const QByteArray& iv) {
    static constexpr std::string_view op = "crypt(_:blockMode:algorithm:padding:data:key:iv:)";
    const auto here = std::source_location::current();
    if (ivChecked(blockMode)) {
        const std::optional<int> size = blockSize(algorithm);
        if (!size || iv.size() != *size) {
            crypto_detail::fail(CCError::paramError, op, here);
        }
    } else if (takesAesBlockIV(blockMode) && iv.size() != 16) {
        // The library reads 16 bytes of tweak here; a shorter buffer would be read past its end.
        crypto_detail::fail(CCError::paramError, op, here);
    }
    auto create = entry<CCCryptorCreateWithModeFn>(EntryPoint::cryptorCreateWithMode, op, here);
    auto outputLength = entry<CCCryptorGetOutputLengthFn>(EntryPoint::cryptorGetOutputLength, op, here);
    auto update = entry<CCCryptorUpdateFn>(EntryPoint::cryptorUpdate, op, here);
    auto final = entry<CCCryptorFinalFn>(EntryPoint::cryptorFinal, op, here);
    crypto_detail::Released guard{entry<CCCryptorReleaseFn>(EntryPoint::cryptorRelease, op, here)};

    crypto_detail::check(create(std::uint32_t(opMode), std::uint32_t(blockMode), std::uint32_t(algorithm),
                                std::uint32_t(padding), iv.constData(), key.constData(), std::size_t(key.size()),
                                nullptr, 0, 0, 0, &guard.ref),
                         op, here);
    const std::size_t available = outputLength(guard.ref, std::size_t(data.size()), true);
    QByteArray output(qsizetype(available), Qt::Uninitialized);
    std::size_t updated = 0;
    crypto_detail::check(update(guard.ref, data.constData(), std::size_t(data.size()), output.data(), available,
                                &updated),
                         op, here);
    std::size_t finished = 0;
    crypto_detail::check(final(guard.ref, output.data() + updated, available - updated, &finished), op, here);
    output.truncate(qsizetype(updated + finished));
    return output;
}
