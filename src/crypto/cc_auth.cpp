#include "crypto/cc.h"
#include "crypto/cc_binding.h"

#include <openssl/crypto.h>

#include <cstring>

using namespace platform::cryptolib;
using crypto_detail::entry;

namespace {

constexpr std::string_view kModeOp = "crypt(_:algorithm:data:key:iv:aData:tagLength:)";
constexpr std::string_view kAuthOp = "cryptAuth(_:blockMode:algorithm:data:aData:key:iv:tagLength:)";

bool validTagLength(CC::AuthBlockMode mode, int tagLength) {
    if (mode == CC::AuthBlockMode::gcm) {
        return tagLength >= 12 && tagLength <= 16;
    }
    return tagLength >= 4 && tagLength <= 16 && tagLength % 2 == 0;
}

// GCM over one library call. On encryption the tag is written at tag; on
// decryption tag holds the received tag and out is written only when it
// verifies (decodeError, unprinted, otherwise).
CCStatus gcm(CC::OpMode opMode, CC::Algorithm algorithm, const char* in, std::size_t length, const QByteArray& key,
             const QByteArray& iv, const QByteArray& aData, char* out, char* tag, std::size_t* tagLength,
             const std::source_location& here) {
    auto call = entry<CCCryptorGCMFn>(CC::EntryPoint::cryptorGCM, kModeOp, here);
    return call(std::uint32_t(opMode), std::uint32_t(algorithm), key.constData(), std::size_t(key.size()),
                iv.constData(), std::size_t(iv.size()), aData.constData(), std::size_t(aData.size()), in, length, out,
                tag, tagLength);
}

// CCM over one cryptor: lengths first, then nonce and associated data, one
// update and a final. receivedTag (decryption) is handed to the library before
// the data, so plaintext comes back only when it verifies.
CCStatus ccm(CC::OpMode opMode, CC::Algorithm algorithm, const char* in, std::size_t length, const QByteArray& key,
             const QByteArray& iv, const QByteArray& aData, char* out, std::size_t* outLength, char* tag,
             std::size_t* tagLength, const std::source_location& here, bool* failedInCreate) {
    auto create = entry<CCCryptorCreateWithModeFn>(CC::EntryPoint::cryptorCreateWithMode, kModeOp, here);
    auto addParameter = entry<CCCryptorAddParameterFn>(CC::EntryPoint::cryptorAddParameter, kModeOp, here);
    auto getParameter = entry<CCCryptorGetParameterFn>(CC::EntryPoint::cryptorGetParameter, kModeOp, here);
    auto update = entry<CCCryptorUpdateFn>(CC::EntryPoint::cryptorUpdate, kModeOp, here);
    auto final = entry<CCCryptorFinalFn>(CC::EntryPoint::cryptorFinal, kModeOp, here);
    crypto_detail::Released guard{entry<CCCryptorReleaseFn>(CC::EntryPoint::cryptorRelease, kModeOp, here)};
    *failedInCreate = false;
    CCStatus status = create(std::uint32_t(opMode), std::uint32_t(CC::AuthBlockMode::ccm), std::uint32_t(algorithm),
                             0, nullptr, key.constData(), std::size_t(key.size()), nullptr, 0, 0, 0, &guard.ref);
    if (status != kCCSuccess) {
        *failedInCreate = true;
        return status;
    }
    const bool decrypting = opMode == CC::OpMode::decrypt;
    if ((status = addParameter(guard.ref, kCCDataSize, nullptr, length)) != kCCSuccess ||
        (status = addParameter(guard.ref, kCCMacSize, nullptr, *tagLength)) != kCCSuccess ||
        (status = addParameter(guard.ref, kCCParameterIV, iv.constData(), std::size_t(iv.size()))) != kCCSuccess ||
        (status = addParameter(guard.ref, kCCParameterAuthData, aData.constData(), std::size_t(aData.size()))) !=
            kCCSuccess ||
        (decrypting && (status = addParameter(guard.ref, kCCParameterAuthTag, tag, *tagLength)) != kCCSuccess)) {
        return status;
    }
    std::size_t updated = 0;
    if ((status = update(guard.ref, in, length, out, length, &updated)) != kCCSuccess) {
        return status;
    }
    std::size_t finished = 0;
    if ((status = final(guard.ref, out + updated, length - updated, &finished)) != kCCSuccess) {
        return status;
    }
    *outLength = updated + finished;
    if (!decrypting) {
        status = getParameter(guard.ref, kCCParameterAuthTag, tag, tagLength);
    }
    return status;
}

std::pair<QByteArray, QByteArray> encryptMode(CC::AuthBlockMode mode, CC::OpMode opMode, CC::Algorithm algorithm,
                                              const QByteArray& data, const QByteArray& key, const QByteArray& iv,
                                              const QByteArray& aData, int tagLength,
                                              const std::source_location& here) {
    if (opMode != CC::OpMode::encrypt || tagLength < 0 || tagLength > 16) {
        // A decryption here would release plaintext that no tag has vouched for.
        crypto_detail::fail(CC::CCError::paramError, kModeOp, here);
    }
    QByteArray output(data.size(), Qt::Uninitialized);
    QByteArray tag(tagLength, '\0');
    std::size_t tagSize = std::size_t(tagLength);
    std::size_t outSize = std::size_t(data.size());
    bool inCreate = false;
    const CCStatus status =
        mode == CC::AuthBlockMode::gcm
            ? gcm(opMode, algorithm, data.constData(), std::size_t(data.size()), key, iv, aData, output.data(),
                  tag.data(), &tagSize, here)
            : ccm(opMode, algorithm, data.constData(), std::size_t(data.size()), key, iv, aData, output.data(),
                  &outSize, tag.data(), &tagSize, here, &inCreate);
    crypto_detail::check(status, kModeOp, here);
    output.truncate(qsizetype(outSize));
    tag.truncate(qsizetype(std::min(tagSize, std::size_t(tagLength))));
    return {output, tag};
}

} // namespace

std::pair<QByteArray, QByteArray> CC::GCM::crypt(OpMode opMode, Algorithm algorithm, const QByteArray& data,
                                                 const QByteArray& key, const QByteArray& iv,
                                                 const QByteArray& aData, int tagLength) {
    return encryptMode(AuthBlockMode::gcm, opMode, algorithm, data, key, iv, aData, tagLength,
                       std::source_location::current());
}

std::pair<QByteArray, QByteArray> CC::CCM::crypt(OpMode opMode, Algorithm algorithm, const QByteArray& data,
                                                 const QByteArray& key, const QByteArray& iv,
                                                 const QByteArray& aData, int tagLength) {
    return encryptMode(AuthBlockMode::ccm, opMode, algorithm, data, key, iv, aData, tagLength,
                       std::source_location::current());
}

QByteArray CC::cryptAuth(OpMode opMode, AuthBlockMode blockMode, Algorithm algorithm, const QByteArray& data,
                         const QByteArray& aData, const QByteArray& key, const QByteArray& iv, int tagLength) {
    const auto here = std::source_location::current();
    if (!validTagLength(blockMode, tagLength)) {
        crypto_detail::fail(CCError::paramError, kAuthOp, here);
    }
    const std::size_t tagSize = std::size_t(tagLength);
    bool inCreate = false;
    if (opMode == OpMode::encrypt) {
        // One buffer: the library writes the ciphertext and then the tag behind it.
        const std::size_t length = std::size_t(data.size());
        QByteArray combined(qsizetype(length + tagSize), Qt::Uninitialized);
        std::size_t written = tagSize;
        std::size_t outSize = length;
        const CCStatus status =
            blockMode == AuthBlockMode::gcm
                ? gcm(opMode, algorithm, data.constData(), length, key, iv, aData, combined.data(),
                      combined.data() + length, &written, here)
                : ccm(opMode, algorithm, data.constData(), length, key, iv, aData, combined.data(), &outSize,
                      combined.data() + length, &written, here, &inCreate);
        crypto_detail::check(status, kModeOp, here);
        if (written != tagSize || outSize != length) {
            crypto_detail::fail(CCError::unspecifiedError, kAuthOp, here);
        }
        return combined;
    }
    if (data.size() < tagLength) {
        crypto_detail::fail(CCError::paramError, kAuthOp, here);
    }
    const std::size_t length = std::size_t(data.size()) - tagSize;
    char receivedTag[16];
    std::memcpy(receivedTag, data.constData() + length, tagSize);
    std::size_t written = tagSize;
    std::size_t outSize = length;
    QByteArray plaintext(qsizetype(length), Qt::Uninitialized);
    const CCStatus status =
        blockMode == AuthBlockMode::gcm
            ? gcm(opMode, algorithm, data.constData(), length, key, iv, aData, plaintext.data(), receivedTag,
                  &written, here)
            : ccm(opMode, algorithm, data.constData(), length, key, iv, aData, plaintext.data(), &outSize,
                  receivedTag, &written, here, &inCreate);
    if (status == kCCDecodeError && !inCreate) {
        // The tag did not match: nothing of the plaintext leaves.
        OPENSSL_cleanse(plaintext.data(), std::size_t(plaintext.size()));
        crypto_detail::fail(CCError::decodeError, kAuthOp, here);
    }
    crypto_detail::check(status, kModeOp, here);
    plaintext.truncate(qsizetype(outSize));
    return plaintext;
}
