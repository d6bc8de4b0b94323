#include "crypto/cc_dh.h"

#include "crypto/cc_binding.h"

#include <openssl/crypto.h>

using namespace platform::cryptolib;
using crypto_detail::entry;

bool CC::DH::isAvailable() {
    for (EntryPoint point : {EntryPoint::dhCreate, EntryPoint::dhRelease, EntryPoint::dhGenerateKey,
                             EntryPoint::dhComputeKey, EntryPoint::dhParametersCreateFromData,
                             EntryPoint::dhParametersRelease}) {
        if (resolve(point) == nullptr) {
            return false;
        }
    }
    return true;
}

CC::DH::DH(DHParam dhParam) {
    static constexpr std::string_view op = "init(dhParam:)";
    const auto here = std::source_location::current();
    auto create = entry<CCDHCreateFn>(EntryPoint::dhCreate, op, here);
    void* variable = resolve(dhParam == DHParam::rfc2409Group2 ? EntryPoint::dhGroup2409Group2
                                                               : EntryPoint::dhGroup3526Group5);
    // The symbol is a variable holding the group's handle.
    CCDHParameters group = variable ? *static_cast<CCDHParameters*>(variable) : nullptr;
    if (group == nullptr || (ref = create(group)) == nullptr) {
        crypto_detail::fail(CCError::paramError, op, here);
    }
}

CC::DH::~DH() {
    if (ref != nullptr) {
        if (auto release = reinterpret_cast<CCDHReleaseFn>(resolve(EntryPoint::dhRelease))) {
            release(ref);
        }
    }
}

QByteArray CC::DH::generateKey() {
    static constexpr std::string_view op = "generateKey()";
    const auto here = std::source_location::current();
    auto generate = entry<CCDHGenerateKeyFn>(EntryPoint::dhGenerateKey, op, here);
    if (ref == nullptr) {
        crypto_detail::fail(CCError::paramError, op, here);
    }
    QByteArray output(8192, '\0');
    std::size_t length = 8192;
    // Any failure fails, not only the library's -1.
    if (generate(ref, output.data(), &length) != 0) {
        crypto_detail::fail(CCError::paramError, op, here);
    }
    output.truncate(qsizetype(length));
    return output;
}

QByteArray CC::DH::computeKey(const QByteArray& peerKey) {
    static constexpr std::string_view op = "computeKey(_:)";
    const auto here = std::source_location::current();
    auto compute = entry<CCDHComputeKeyFn>(EntryPoint::dhComputeKey, op, here);
    if (ref == nullptr) {
        crypto_detail::fail(CCError::paramError, op, here);
    }
    QByteArray secret(8192, '\0');
    std::size_t length = 8192;
    if (compute(reinterpret_cast<unsigned char*>(secret.data()), &length, peerKey.constData(),
                std::size_t(peerKey.size()), ref) != 0) {
        OPENSSL_cleanse(secret.data(), std::size_t(secret.size()));
        crypto_detail::fail(CCError::paramError, op, here);
    }
    secret.truncate(qsizetype(length));
    return secret;
}
