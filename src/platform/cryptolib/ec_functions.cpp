#include "platform/cryptolib/ec_functions.h"

#include "platform/cryptolib/openssl_context.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <vector>

namespace platform::cryptolib {

struct EcKey {
    EVP_PKEY* key = nullptr;
    bool isPrivate = false;
    std::size_t bits = 0;
    ~EcKey() { EVP_PKEY_free(key); }
};

namespace {

const char* curveFor(std::size_t bits) {
    switch (bits) {
    case 192: return "P-192";
    case 224: return "P-224";
    case 256: return "P-256";
    case 384: return "P-384";
    case 521: return "P-521";
    default: return nullptr;
    }
}

std::size_t fieldBytes(std::size_t bits) { return (bits + 7) / 8; }

std::size_t bitsForFieldBytes(std::size_t bytes) {
    for (std::size_t bits : {192, 224, 256, 384, 521}) {
        if (fieldBytes(bits) == bytes) {
            return bits;
        }
    }
    return 0;
}

// A key from an uncompressed point and, for a private key, its scalar; the
// point is checked to lie on the curve.
EcKey* makeKey(std::size_t bits, const unsigned char* point, std::size_t pointLength, const unsigned char* scalar,
               std::size_t scalarLength) {
    const char* curve = curveFor(bits);
    if (curve == nullptr) {
        return nullptr;
    }
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    BIGNUM* d = scalar ? BN_bin2bn(scalar, int(scalarLength), nullptr) : nullptr;
    OSSL_PARAM* params = nullptr;
    if (builder && OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, curve, 0) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point, pointLength) == 1 &&
        (scalar == nullptr || (d && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, d) == 1))) {
        params = OSSL_PARAM_BLD_to_param(builder);
    }
    OSSL_PARAM_BLD_free(builder);
    BN_clear_free(d);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(libraryContext(), "EC", nullptr);
    EVP_PKEY* key = nullptr;
    const bool made = params && context && EVP_PKEY_fromdata_init(context) == 1 &&
                      EVP_PKEY_fromdata(context, &key, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) == 1;
    OSSL_PARAM_free(params);
    EVP_PKEY_CTX_free(context);
    if (!made) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    // The point must lie on the curve (and the scalar match it).
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(libraryContext(), key, nullptr);
    const bool valid = check && (scalar ? EVP_PKEY_pairwise_check(check) : EVP_PKEY_public_check(check)) == 1;
    EVP_PKEY_CTX_free(check);
    if (!valid) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return new EcKey{key, scalar != nullptr, bits};
}

std::vector<unsigned char> publicPoint(const EcKey* key) {
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key->key, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &length) != 1) {
        return {};
    }
    std::vector<unsigned char> point(length);
    if (EVP_PKEY_get_octet_string_param(key->key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) != 1) {
        return {};
    }
    point.resize(length);
    return point;
}

bool privateScalar(const EcKey* key, unsigned char* out, std::size_t size) {
    BIGNUM* d = nullptr;
    const bool ok = EVP_PKEY_get_bn_param(key->key, OSSL_PKEY_PARAM_PRIV_KEY, &d) == 1 &&
                    BN_bn2binpad(d, out, int(size)) == int(size);
    BN_clear_free(d);
    return ok;
}

} // namespace

CCStatus ecGeneratePair(std::size_t keySize, CCECCryptorRef* publicKey, CCECCryptorRef* privateKey) {
    if (publicKey == nullptr || privateKey == nullptr) {
        return kCCParamError;
    }
    *publicKey = *privateKey = nullptr;
    const char* curve = curveFor(keySize);
    if (curve == nullptr) {
        return kCCKeySizeError;
    }
    EVP_PKEY* key = EVP_PKEY_Q_keygen(libraryContext(), nullptr, "EC", curve);
    if (key == nullptr) {
        return kCCUnspecifiedError;
    }
    auto* priv = new EcKey{key, true, keySize};
    EcKey* pub = ecGetPublicKeyFromPrivateKey(priv);
    if (pub == nullptr) {
        delete priv;
        return kCCUnspecifiedError;
    }
    *publicKey = pub;
    *privateKey = priv;
    return kCCSuccess;
}

CCStatus ecImportKey(std::uint32_t format, const void* keyPackage, std::size_t keyPackageLength, int keyType,
                     CCECCryptorRef* key) {
    if (key == nullptr || (keyPackage == nullptr && keyPackageLength != 0)) {
        return kCCParamError;
    }
    *key = nullptr;
    if (format != kCCImportKeyBinary) {
        return kCCUnimplemented;
    }
    if (keyType != ccECKeyPublic && keyType != ccECKeyPrivate) {
        return kCCParamError;
    }
    const auto* bytes = static_cast<const unsigned char*>(keyPackage);
    const std::size_t parts = keyType == ccECKeyPrivate ? 3 : 2;
    if (keyPackageLength < 1 + parts || (keyPackageLength - 1) % parts != 0 || bytes[0] != 0x04) {
        return kCCDecodeError;
    }
    const std::size_t n = (keyPackageLength - 1) / parts;
    const std::size_t bits = bitsForFieldBytes(n);
    if (bits == 0) {
        return kCCKeySizeError;
    }
    *key = keyType == ccECKeyPrivate ? makeKey(bits, bytes, 1 + 2 * n, bytes + 1 + 2 * n, n)
                                     : makeKey(bits, bytes, keyPackageLength, nullptr, 0);
    return *key ? kCCSuccess : kCCDecodeError;
}

CCStatus ecExportKey(std::uint32_t format, void* keyPackage, std::size_t* keyPackageLength, int keyType,
                     CCECCryptorRef key) {
    if (key == nullptr || keyPackage == nullptr || keyPackageLength == nullptr) {
        return kCCParamError;
    }
    if (format != kCCImportKeyBinary) {
        return kCCUnimplemented;
    }
    if ((keyType != ccECKeyPublic && keyType != ccECKeyPrivate) || (keyType == ccECKeyPrivate && !key->isPrivate)) {
        return kCCParamError;
    }
    const std::vector<unsigned char> point = publicPoint(key);
    const std::size_t n = fieldBytes(key->bits);
    if (point.size() != 1 + 2 * n) {
        return kCCUnspecifiedError;
    }
    const std::size_t total = point.size() + (keyType == ccECKeyPrivate ? n : 0);
    if (total > *keyPackageLength) {
        return kCCBufferTooSmall;
    }
    auto* out = static_cast<unsigned char*>(keyPackage);
    std::memcpy(out, point.data(), point.size());
    if (keyType == ccECKeyPrivate && !privateScalar(key, out + point.size(), n)) {
        OPENSSL_cleanse(out, total);
        return kCCUnspecifiedError;
    }
    *keyPackageLength = total;
    return kCCSuccess;
}

void ecRelease(CCECCryptorRef key) { delete key; }

CCStatus ecSignHash(CCECCryptorRef privateKey, const void* hash, std::size_t hashLength, void* signedData,
                    std::size_t* signedDataLength) {
    if (privateKey == nullptr || hash == nullptr || hashLength == 0 || signedData == nullptr || signedDataLength == nullptr) {
        return kCCParamError;
    }
    if (!privateKey->isPrivate) {
        return kCCInvalidKey;
    }
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(libraryContext(), privateKey->key, nullptr);
    std::size_t needed = 0;
    CCStatus status = kCCUnspecifiedError;
    if (context && EVP_PKEY_sign_init(context) == 1 &&
        EVP_PKEY_sign(context, nullptr, &needed, static_cast<const unsigned char*>(hash), hashLength) == 1) {
        if (needed > *signedDataLength) {
            status = kCCBufferTooSmall;
        } else if (EVP_PKEY_sign(context, static_cast<unsigned char*>(signedData), signedDataLength,
                                 static_cast<const unsigned char*>(hash), hashLength) == 1) {
            status = kCCSuccess;
        }
    }
    EVP_PKEY_CTX_free(context);
    return status;
}

CCStatus ecVerifyHash(CCECCryptorRef publicKey, const void* hash, std::size_t hashLength, const void* signedData,
                      std::size_t signedDataLength, std::uint32_t* valid) {
    if (publicKey == nullptr || valid == nullptr || hash == nullptr || hashLength == 0 ||
        (signedData == nullptr && signedDataLength != 0)) {
        return kCCParamError;
    }
    *valid = 0;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(libraryContext(), publicKey->key, nullptr);
    if (context == nullptr || EVP_PKEY_verify_init(context) != 1) {
        EVP_PKEY_CTX_free(context);
        return kCCUnspecifiedError;
    }
    static const unsigned char nothing = 0;
    *valid = EVP_PKEY_verify(context, signedDataLength ? static_cast<const unsigned char*>(signedData) : &nothing,
                             signedDataLength, static_cast<const unsigned char*>(hash), hashLength) == 1
                 ? 1
                 : 0;
    EVP_PKEY_CTX_free(context);
    return kCCSuccess;
}

CCStatus ecComputeSharedSecret(CCECCryptorRef privateKey, CCECCryptorRef publicKey, void* out, std::size_t* outLength) {
    if (privateKey == nullptr || publicKey == nullptr || out == nullptr || outLength == nullptr) {
        return kCCParamError;
    }
    if (!privateKey->isPrivate || privateKey->bits != publicKey->bits) {
        return kCCParamError;
    }
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(libraryContext(), privateKey->key, nullptr);
    std::size_t needed = 0;
    CCStatus status = kCCUnspecifiedError;
    if (context && EVP_PKEY_derive_init(context) == 1 && EVP_PKEY_derive_set_peer_ex(context, publicKey->key, 1) == 1 &&
        EVP_PKEY_derive(context, nullptr, &needed) == 1) {
        if (needed > *outLength) {
            status = kCCBufferTooSmall;
        } else if (EVP_PKEY_derive(context, static_cast<unsigned char*>(out), outLength) == 1) {
            status = kCCSuccess;
        }
    }
    EVP_PKEY_CTX_free(context);
    return status;
}

CCStatus ecGetKeyComponents(CCECCryptorRef key, std::size_t* keySize, std::uint8_t* qX, std::size_t* qXLength,
                            std::uint8_t* qY, std::size_t* qYLength, std::uint8_t* d, std::size_t* dLength) {
    if (key == nullptr || keySize == nullptr || qX == nullptr || qXLength == nullptr || qY == nullptr ||
        qYLength == nullptr || d == nullptr || dLength == nullptr) {
        return kCCParamError;
    }
    const std::vector<unsigned char> point = publicPoint(key);
    const std::size_t n = fieldBytes(key->bits);
    if (point.size() != 1 + 2 * n) {
        return kCCUnspecifiedError;
    }
    if (*qXLength < n || *qYLength < n || (key->isPrivate && *dLength < n)) {
        return kCCBufferTooSmall;
    }
    std::memcpy(qX, point.data() + 1, n);
    std::memcpy(qY, point.data() + 1 + n, n);
    *qXLength = *qYLength = n;
    if (key->isPrivate) {
        if (!privateScalar(key, d, n)) {
            return kCCUnspecifiedError;
        }
        *dLength = n;
    } else {
        *dLength = 0;
    }
    *keySize = key->bits;
    return kCCSuccess;
}

CCStatus ecCreateFromData(std::size_t keySize, const std::uint8_t* qX, std::size_t qXLength, const std::uint8_t* qY,
                          std::size_t qYLength, CCECCryptorRef* ref) {
    if (ref == nullptr || qX == nullptr || qY == nullptr) {
        return kCCParamError;
    }
    *ref = nullptr;
    if (curveFor(keySize) == nullptr) {
        return kCCKeySizeError;
    }
    const std::size_t n = fieldBytes(keySize);
    if (qXLength > n || qYLength > n) {
        return kCCParamError;
    }
    // Coordinates shorter than the field are numbers with their leading zeros left off.
    std::vector<unsigned char> point(1 + 2 * n, 0);
    point[0] = 0x04;
    std::memcpy(point.data() + 1 + (n - qXLength), qX, qXLength);
    std::memcpy(point.data() + 1 + n + (n - qYLength), qY, qYLength);
    *ref = makeKey(keySize, point.data(), point.size(), nullptr, 0);
    return *ref ? kCCSuccess : kCCDecodeError;
}

int ecGetKeyType(CCECCryptorRef key) {
    if (key == nullptr || key->key == nullptr) {
        return ccECBadKey;
    }
    return key->isPrivate ? ccECKeyPrivate : ccECKeyPublic;
}

CCECCryptorRef ecGetPublicKeyFromPrivateKey(CCECCryptorRef privateKey) {
    if (privateKey == nullptr || !privateKey->isPrivate) {
        return nullptr;
    }
    const std::vector<unsigned char> point = publicPoint(privateKey);
    return point.empty() ? nullptr : makeKey(privateKey->bits, point.data(), point.size(), nullptr, 0);
}

} // namespace platform::cryptolib
