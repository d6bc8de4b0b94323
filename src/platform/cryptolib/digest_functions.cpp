#include "platform/cryptolib/digest_functions.h"

#include "platform/cryptolib/openssl_context.h"
#include "platform/cryptolib/ripemd.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>

namespace platform::cryptolib {
namespace {

// Digest algorithm numbers: 0 none, 3 MD5, 4 RIPEMD-128, 5 RIPEMD-160,
// 6 RIPEMD-256, 7 RIPEMD-320, 8 SHA-1, 9..12 SHA-224/256/384/512.
constexpr std::array<std::size_t, 13> kDigestSizes = {0, 0, 0, 16, 16, 20, 32, 40, 20, 28, 32, 48, 64};
constexpr std::array<const char*, 13> kDigestNames = {nullptr, nullptr, nullptr, "MD5", nullptr, "RIPEMD160",
                                                      nullptr, nullptr, "SHA1", "SHA224", "SHA256", "SHA384",
                                                      "SHA512"};
// HMAC algorithm numbers: 0 SHA-1, 1 MD5, 2 SHA-256, 3 SHA-384, 4 SHA-512, 5 SHA-224.
constexpr std::array<const char*, 6> kHmacDigests = {"SHA1", "MD5", "SHA256", "SHA384", "SHA512", "SHA224"};
constexpr std::array<std::size_t, 6> kHmacSizes = {20, 16, 32, 48, 64, 28};

const EVP_MD* digestFor(std::uint32_t algorithm) {
    // Looked up once per algorithm; later calls read the cached pointer.
    static const std::array<const EVP_MD*, 13> digests = [] {
        std::array<const EVP_MD*, 13> made{};
        for (std::size_t i = 0; i < kDigestNames.size(); ++i) {
            made[i] = kDigestNames[i] ? digestNamed(kDigestNames[i]) : nullptr;
        }
        return made;
    }();
    return algorithm < digests.size() ? digests[algorithm] : nullptr;
}

} // namespace

CCStatus randomGenerateBytes(void* bytes, std::size_t count) {
    if (count == 0) {
        return kCCSuccess;
    }
    OSSL_LIB_CTX* context = libraryContext();
    if (context == nullptr || bytes == nullptr ||
        RAND_bytes_ex(context, static_cast<unsigned char*>(bytes), count, 0) != 1) {
        return kCCRNGFailure;
    }
    return kCCSuccess;
}

std::size_t digestGetOutputSize(std::uint32_t algorithm) {
    return algorithm < kDigestSizes.size() ? kDigestSizes[algorithm] : 0;
}

CCStatus digest(std::uint32_t algorithm, const std::uint8_t* data, std::size_t length, std::uint8_t* output) {
    static const std::uint8_t empty = 0;
    if (data == nullptr) {
        if (length != 0) {
            return kCCParamError;
        }
        data = &empty;
    }
    switch (algorithm) {
    case 4: ripemd128(data, length, output); return kCCSuccess;
    case 6: ripemd256(data, length, output); return kCCSuccess;
    case 7: ripemd320(data, length, output); return kCCSuccess;
    default: break;
    }
    const EVP_MD* md = digestFor(algorithm);
    if (md == nullptr) {
        return algorithm < kDigestSizes.size() && kDigestSizes[algorithm] > 0 ? kCCUnimplemented : kCCParamError;
    }
    return EVP_Digest(data, length, output, nullptr, md, nullptr) == 1 ? kCCSuccess : kCCUnspecifiedError;
}

void hmac(std::uint32_t algorithm, const void* key, std::size_t keyLength, const void* data,
          std::size_t dataLength, void* macOut) {
    if (algorithm >= kHmacDigests.size() || macOut == nullptr) {
        return;
    }
    static EVP_MAC* mac = macNamed("HMAC");
    if (mac == nullptr) {
        return;
    }
    static const unsigned char empty = 0;
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
    if (context == nullptr) {
        return;
    }
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(kHmacDigests[algorithm]), 0),
        OSSL_PARAM_construct_end()};
    std::size_t written = 0;
    const auto* keyBytes = keyLength ? static_cast<const unsigned char*>(key) : &empty;
    const auto* dataBytes = dataLength ? static_cast<const unsigned char*>(data) : &empty;
    if (EVP_MAC_init(context, keyBytes, keyLength, params) == 1 &&
        EVP_MAC_update(context, dataBytes, dataLength) == 1) {
        EVP_MAC_final(context, static_cast<unsigned char*>(macOut), &written, kHmacSizes[algorithm]);
    }
    EVP_MAC_CTX_free(context);
}

} // namespace platform::cryptolib

namespace platform::cryptolib {
const char* openSslDigestName(std::uint32_t algorithm) {
    return algorithm < kDigestNames.size() ? kDigestNames[algorithm] : nullptr;
}
}
