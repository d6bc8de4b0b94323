#include "platform/cryptolib/kdf_functions.h"

#include "platform/cryptolib/openssl_context.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <array>
#include <climits>

namespace platform::cryptolib {
namespace {

constexpr std::uint32_t kPBKDF2 = 2;
constexpr std::uint32_t kWrapAES = 1;

// Wraps or unwraps with AES key wrap (RFC 3394); the output space is checked by the caller.
CCStatus wrap(bool wrapping, const std::uint8_t* iv, std::size_t ivLength, const std::uint8_t* kek,
              std::size_t kekLength, const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
              std::size_t* outLength) {
    static const std::array<const EVP_CIPHER*, 3> ciphers = {
        cipherNamed("AES-128-WRAP"), cipherNamed("AES-192-WRAP"), cipherNamed("AES-256-WRAP")};
    const EVP_CIPHER* cipher = kekLength == 16 ? ciphers[0] : kekLength == 24 ? ciphers[1] : kekLength == 32 ? ciphers[2] : nullptr;
    if (kekLength != 16 && kekLength != 24 && kekLength != 32) {
        return kCCKeySizeError;
    }
    if (cipher == nullptr) {
        return kCCUnimplemented;
    }
    if (iv == nullptr || ivLength != 8 || in == nullptr || inLength > INT_MAX) {
        return kCCParamError;
    }
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr) {
        return kCCMemoryFailure;
    }
    int moved = 0;
    int finished = 0;
    const bool ok = EVP_CipherInit_ex2(context, cipher, kek, iv, wrapping ? 1 : 0, nullptr) == 1 &&
                    EVP_CipherUpdate(context, out, &moved, in, int(inLength)) == 1 && moved > 0 &&
                    EVP_CipherFinal_ex(context, out + moved, &finished) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok) {
        OPENSSL_cleanse(out, *outLength);
        return wrapping ? kCCParamError : kCCDecodeError;
    }
    *outLength = std::size_t(moved + finished);
    return kCCSuccess;
}

} // namespace

void aesCmac(const void* key, const std::uint8_t* data, std::size_t dataLength, void* macOut) {
    static EVP_MAC* mac = macNamed("CMAC");
    if (mac == nullptr || key == nullptr || macOut == nullptr || (data == nullptr && dataLength != 0)) {
        return;
    }
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
    if (context == nullptr) {
        return;
    }
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>("AES-128-CBC"), 0),
                           OSSL_PARAM_construct_end()};
    static const unsigned char nothing = 0;
    std::size_t written = 0;
    if (EVP_MAC_init(context, static_cast<const unsigned char*>(key), 16, params) == 1 &&
        EVP_MAC_update(context, dataLength ? data : &nothing, dataLength) == 1) {
        EVP_MAC_final(context, static_cast<unsigned char*>(macOut), &written, 16);
    }
    EVP_MAC_CTX_free(context);
}

CCStatus keyDerivationPBKDF(std::uint32_t algorithm, const char* password, std::size_t passwordLength,
                            const std::uint8_t* salt, std::size_t saltLength, std::uint32_t prf, unsigned rounds,
                            std::uint8_t* derivedKey, std::size_t derivedKeyLength) {
    static constexpr std::array<const char*, 6> digests = {nullptr, "SHA1", "SHA224", "SHA256", "SHA384", "SHA512"};
    if (algorithm != kPBKDF2 || prf == 0 || prf >= digests.size() || rounds == 0 || derivedKey == nullptr ||
        derivedKeyLength == 0 || (password == nullptr && passwordLength != 0) || (salt == nullptr && saltLength != 0)) {
        return kCCParamError;
    }
    static EVP_KDF* kdf = kdfNamed("PBKDF2");
    if (kdf == nullptr) {
        return kCCUnimplemented;
    }
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
    if (context == nullptr) {
        return kCCMemoryFailure;
    }
    static const char nothing = 0;
    int pkcs5 = 1; // no SP 800-132 lower bounds: the caller chooses salt and rounds
    unsigned int iterations = rounds;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(passwordLength ? password : &nothing),
                                          passwordLength),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                          const_cast<std::uint8_t*>(saltLength ? salt : reinterpret_cast<const std::uint8_t*>(&nothing)),
                                          saltLength),
        OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digests[prf]), 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
        OSSL_PARAM_construct_end()};
    const int ok = EVP_KDF_derive(context, derivedKey, derivedKeyLength, params);
    EVP_KDF_CTX_free(context);
    return ok == 1 ? kCCSuccess : kCCParamError;
}

std::size_t symmetricWrappedSize(std::uint32_t algorithm, std::size_t rawKeyLength) {
    return algorithm == kWrapAES ? rawKeyLength + 8 : 0;
}

std::size_t symmetricUnwrappedSize(std::uint32_t algorithm, std::size_t wrappedKeyLength) {
    return algorithm == kWrapAES && wrappedKeyLength >= 8 ? wrappedKeyLength - 8 : 0;
}

CCStatus symmetricKeyWrap(std::uint32_t algorithm, const std::uint8_t* iv, std::size_t ivLength,
                          const std::uint8_t* kek, std::size_t kekLength, const std::uint8_t* rawKey,
                          std::size_t rawKeyLength, std::uint8_t* wrappedKey, std::size_t* wrappedKeyLength) {
    if (algorithm != kWrapAES || wrappedKeyLength == nullptr || wrappedKey == nullptr) {
        return kCCParamError;
    }
    // RFC 3394 wraps whole 64-bit blocks, at least two of them.
    if (rawKeyLength < 16 || rawKeyLength % 8 != 0) {
        return kCCParamError;
    }
    if (*wrappedKeyLength < rawKeyLength + 8) {
        return kCCBufferTooSmall;
    }
    return wrap(true, iv, ivLength, kek, kekLength, rawKey, rawKeyLength, wrappedKey, wrappedKeyLength);
}

CCStatus symmetricKeyUnwrap(std::uint32_t algorithm, const std::uint8_t* iv, std::size_t ivLength,
                            const std::uint8_t* kek, std::size_t kekLength, const std::uint8_t* wrappedKey,
                            std::size_t wrappedKeyLength, std::uint8_t* rawKey, std::size_t* rawKeyLength) {
    if (algorithm != kWrapAES || rawKeyLength == nullptr || rawKey == nullptr) {
        return kCCParamError;
    }
    if (wrappedKeyLength < 24 || wrappedKeyLength % 8 != 0) {
        return kCCParamError;
    }
    if (*rawKeyLength < wrappedKeyLength - 8) {
        return kCCBufferTooSmall;
    }
    return wrap(false, iv, ivLength, kek, kekLength, wrappedKey, wrappedKeyLength, rawKey, rawKeyLength);
}

} // namespace platform::cryptolib
