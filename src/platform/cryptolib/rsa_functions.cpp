#include "platform/cryptolib/rsa_functions.h"

#include "platform/cryptolib/digest_functions.h"
#include "platform/cryptolib/openssl_context.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <memory>

namespace platform::cryptolib {

struct RsaKey {
    EVP_PKEY* key = nullptr;
    bool isPrivate = false;
    ~RsaKey() { EVP_PKEY_free(key); }
};

namespace {

struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_PKEY_CTX, ContextFree>;

Context contextFor(const RsaKey* key) {
    return Context(EVP_PKEY_CTX_new_from_pkey(libraryContext(), key->key, nullptr));
}

// One PKCS#1 structure (RSAPrivateKey for keypair, RSAPublicKey for public)
// filling the whole buffer, decoded in the library's own context.
EVP_PKEY* decodeStructure(const unsigned char* der, std::size_t length, int selection) {
    EVP_PKEY* key = nullptr;
    OSSL_DECODER_CTX* decoder = OSSL_DECODER_CTX_new_for_pkey(&key, "DER", "type-specific", "RSA", selection,
                                                             libraryContext(), nullptr);
    const unsigned char* cursor = der;
    std::size_t left = length;
    const bool whole = decoder && OSSL_DECODER_from_data(decoder, &cursor, &left) == 1 && left == 0;
    OSSL_DECODER_CTX_free(decoder);
    if (!whole) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

RsaKey* decode(const unsigned char* der, std::size_t length) {
    if (der == nullptr || length == 0) {
        return nullptr;
    }
    if (EVP_PKEY* key = decodeStructure(der, length, EVP_PKEY_KEYPAIR)) {
        return new RsaKey{key, true};
    }
    if (EVP_PKEY* key = decodeStructure(der, length, EVP_PKEY_PUBLIC_KEY)) {
        return new RsaKey{key, false};
    }
    return nullptr;
}

bool setOaep(EVP_PKEY_CTX* context, std::uint32_t padding, const void* tag, std::size_t tagLength,
             std::uint32_t digest) {
    if (padding == ccPKCS1Padding) {
        return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1;
    }
    if (padding != ccOAEPPadding) {
        return false;
    }
    const char* name = openSslDigestName(digest);
    if (name == nullptr || EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) != 1) {
        return false;
    }
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_ASYM_CIPHER_PARAM_OAEP_DIGEST, const_cast<char*>(name), 0),
        OSSL_PARAM_construct_utf8_string(OSSL_ASYM_CIPHER_PARAM_MGF1_DIGEST, const_cast<char*>(name), 0),
        OSSL_PARAM_construct_octet_string(OSSL_ASYM_CIPHER_PARAM_OAEP_LABEL, const_cast<void*>(tag), tagLength),
        OSSL_PARAM_construct_end()};
    if (tagLength == 0) {
        params[2] = OSSL_PARAM_construct_end();
    }
    return EVP_PKEY_CTX_set_params(context, params) == 1;
}

} // namespace

CCStatus rsaGeneratePair(std::size_t keySize, std::uint32_t e, CCRSACryptorRef* publicKey, CCRSACryptorRef* privateKey) {
    if (publicKey == nullptr || privateKey == nullptr) {
        return kCCParamError;
    }
    *publicKey = *privateKey = nullptr;
    if (keySize < 512 || keySize > 16384 || e < 3 || e % 2 == 0) {
        return kCCParamError;
    }
    Context context(EVP_PKEY_CTX_new_from_name(libraryContext(), "RSA", nullptr));
    BIGNUM* exponent = BN_new();
    EVP_PKEY* key = nullptr;
    const bool made = context && exponent && BN_set_word(exponent, e) == 1 && EVP_PKEY_keygen_init(context.get()) == 1 &&
                      EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), int(keySize)) == 1 &&
                      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent) == 1 &&
                      EVP_PKEY_generate(context.get(), &key) == 1;
    BN_free(exponent);
    if (!made) {
        EVP_PKEY_free(key);
        return kCCUnspecifiedError;
    }
    auto* priv = new RsaKey{key, true};
    RsaKey* pub = rsaGetPublicKeyFromPrivateKey(priv);
    if (pub == nullptr) {
        delete priv;
        return kCCUnspecifiedError;
    }
    *publicKey = pub;
    *privateKey = priv;
    return kCCSuccess;
}

CCRSACryptorRef rsaGetPublicKeyFromPrivateKey(CCRSACryptorRef privateKey) {
    if (privateKey == nullptr || !privateKey->isPrivate) {
        return nullptr;
    }
    unsigned char* der = nullptr;
    const int length = i2d_PublicKey(privateKey->key, &der);
    if (length <= 0) {
        return nullptr;
    }
    RsaKey* key = decode(der, std::size_t(length));
    OPENSSL_free(der);
    return key;
}

void rsaRelease(CCRSACryptorRef key) { delete key; }

int rsaGetKeyType(CCRSACryptorRef key) {
    if (key == nullptr || key->key == nullptr) {
        return ccRSABadKey;
    }
    return key->isPrivate ? ccRSAKeyPrivate : ccRSAKeyPublic;
}

int rsaGetKeySize(CCRSACryptorRef key) { return key && key->key ? EVP_PKEY_get_bits(key->key) : 0; }

CCStatus rsaEncrypt(CCRSACryptorRef key, std::uint32_t padding, const void* in, std::size_t inLength, void* out,
                    std::size_t* outLength, const void* tag, std::size_t tagLength, std::uint32_t digest) {
    if (key == nullptr || outLength == nullptr || out == nullptr || (in == nullptr && inLength != 0)) {
        return kCCParamError;
    }
    Context context = contextFor(key);
    if (!context || EVP_PKEY_encrypt_init(context.get()) != 1 || !setOaep(context.get(), padding, tag, tagLength, digest)) {
        return kCCParamError;
    }
    static const unsigned char nothing = 0;
    std::size_t needed = 0;
    const auto* input = inLength ? static_cast<const unsigned char*>(in) : &nothing;
    if (EVP_PKEY_encrypt(context.get(), nullptr, &needed, input, inLength) != 1) {
        return kCCParamError;
    }
    if (needed > *outLength) {
        return kCCBufferTooSmall;
    }
    if (EVP_PKEY_encrypt(context.get(), static_cast<unsigned char*>(out), outLength, input, inLength) != 1) {
        return kCCParamError; // message too long for the key and padding
    }
    return kCCSuccess;
}

CCStatus rsaDecrypt(CCRSACryptorRef key, std::uint32_t padding, const void* in, std::size_t inLength, void* out,
                    std::size_t* outLength, const void* tag, std::size_t tagLength, std::uint32_t digest) {
    if (key == nullptr || outLength == nullptr || out == nullptr || in == nullptr) {
        return kCCParamError;
    }
    if (!key->isPrivate) {
        return kCCInvalidKey;
    }
    Context context = contextFor(key);
    if (!context || EVP_PKEY_decrypt_init(context.get()) != 1 || !setOaep(context.get(), padding, tag, tagLength, digest)) {
        return kCCParamError;
    }
    // OpenSSL needs room for a whole modulus even when the message is shorter.
    const std::size_t modulus = std::size_t(EVP_PKEY_get_size(key->key));
    if (*outLength < modulus) {
        std::unique_ptr<unsigned char[]> scratch(new unsigned char[modulus]);
        std::size_t written = modulus;
        const int ok = EVP_PKEY_decrypt(context.get(), scratch.get(), &written, static_cast<const unsigned char*>(in), inLength);
        CCStatus status = kCCDecodeError;
        if (ok == 1) {
            status = written <= *outLength ? kCCSuccess : kCCBufferTooSmall;
            if (status == kCCSuccess) {
                std::memcpy(out, scratch.get(), written);
                *outLength = written;
            }
        }
        OPENSSL_cleanse(scratch.get(), modulus);
        return status;
    }
    if (EVP_PKEY_decrypt(context.get(), static_cast<unsigned char*>(out), outLength, static_cast<const unsigned char*>(in),
                         inLength) != 1) {
        return kCCDecodeError;
    }
    return kCCSuccess;
}

CCStatus rsaExport(CCRSACryptorRef key, void* out, std::size_t* outLength) {
    if (key == nullptr || out == nullptr || outLength == nullptr) {
        return kCCParamError;
    }
    unsigned char* der = nullptr;
    const int length = key->isPrivate ? i2d_PrivateKey(key->key, &der) : i2d_PublicKey(key->key, &der);
    if (length <= 0) {
        return kCCUnspecifiedError;
    }
    CCStatus status = kCCSuccess;
    if (std::size_t(length) > *outLength) {
        status = kCCBufferTooSmall;
    } else {
        std::memcpy(out, der, std::size_t(length));
        *outLength = std::size_t(length);
    }
    OPENSSL_clear_free(der, std::size_t(length));
    return status;
}

CCStatus rsaImport(const void* der, std::size_t length, CCRSACryptorRef* key) {
    if (key == nullptr || (der == nullptr && length != 0)) {
        return kCCParamError;
    }
    *key = decode(static_cast<const unsigned char*>(der), length);
    return *key ? kCCSuccess : kCCDecodeError;
}

CCStatus rsaSign(CCRSACryptorRef key, std::uint32_t padding, const void* hash, std::size_t hashLength,
                 std::uint32_t digest, std::size_t saltLength, void* out, std::size_t* outLength) {
    if (key == nullptr || out == nullptr || outLength == nullptr || hash == nullptr || padding != ccPKCS1Padding) {
        return kCCParamError;
    }
    if (!key->isPrivate) {
        return kCCInvalidKey;
    }
    Context context = contextFor(key);
    const char* name = openSslDigestName(digest);
    if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1) {
        return kCCParamError;
    }
    if (digest != 0) {
        const EVP_MD* md = name ? digestNamed(name) : nullptr;
        if (md == nullptr) {
            return kCCUnimplemented;
        }
        if (std::size_t(EVP_MD_get_size(md)) != hashLength || EVP_PKEY_CTX_set_signature_md(context.get(), md) != 1) {
            return kCCParamError;
        }
    }
    std::size_t needed = 0;
    if (EVP_PKEY_sign(context.get(), nullptr, &needed, static_cast<const unsigned char*>(hash), hashLength) != 1) {
        return kCCParamError;
    }
    if (needed > *outLength) {
        return kCCBufferTooSmall;
    }
    if (EVP_PKEY_sign(context.get(), static_cast<unsigned char*>(out), outLength, static_cast<const unsigned char*>(hash),
                      hashLength) != 1) {
        return kCCParamError;
    }
    return kCCSuccess;
}

CCStatus rsaVerify(CCRSACryptorRef key, std::uint32_t padding, const void* hash, std::size_t hashLength,
                   std::uint32_t digest, std::size_t saltLength, const void* signature, std::size_t signatureLength) {
    if (key == nullptr || hash == nullptr || (signature == nullptr && signatureLength != 0) || padding != ccPKCS1Padding) {
        return kCCParamError;
    }
    Context context = contextFor(key);
    const char* name = openSslDigestName(digest);
    if (!context || EVP_PKEY_verify_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1) {
        return kCCParamError;
    }
    if (digest != 0) {
        const EVP_MD* md = name ? digestNamed(name) : nullptr;
        if (md == nullptr) {
            return kCCUnimplemented;
        }
        if (EVP_PKEY_CTX_set_signature_md(context.get(), md) != 1) {
            return kCCParamError;
        }
    }
    static const unsigned char nothing = 0;
    // Only OpenSSL's acceptance is success; every other outcome is a mismatch.
    return EVP_PKEY_verify(context.get(), signatureLength ? static_cast<const unsigned char*>(signature) : &nothing,
                           signatureLength, static_cast<const unsigned char*>(hash), hashLength) == 1
               ? kCCSuccess
               : kCCOverflow;
}

CCStatus rsaCrypt(CCRSACryptorRef key, const void* in, std::size_t inLength, void* out, std::size_t* outLength) {
    if (key == nullptr || in == nullptr || out == nullptr || outLength == nullptr) {
        return kCCParamError;
    }
    const std::size_t modulus = std::size_t(EVP_PKEY_get_size(key->key));
    if (inLength != modulus) {
        return kCCParamError;
    }
    if (*outLength < modulus) {
        return kCCBufferTooSmall;
    }
    Context context = contextFor(key);
    if (!context) {
        return kCCMemoryFailure;
    }
    const auto* input = static_cast<const unsigned char*>(in);
    auto* output = static_cast<unsigned char*>(out);
    const int ok = key->isPrivate
                       ? (EVP_PKEY_decrypt_init(context.get()) == 1 &&
                          EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) == 1 &&
                          EVP_PKEY_decrypt(context.get(), output, outLength, input, inLength) == 1)
                       : (EVP_PKEY_encrypt_init(context.get()) == 1 &&
                          EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) == 1 &&
                          EVP_PKEY_encrypt(context.get(), output, outLength, input, inLength) == 1);
    return ok ? kCCSuccess : kCCDecodeError;
}

} // namespace platform::cryptolib
