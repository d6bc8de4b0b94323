#include "platform/cryptolib/dh_functions.h"

#include "platform/cryptolib/openssl_context.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <mutex>

namespace platform::cryptolib {

struct DhGroup {
    BIGNUM* p = nullptr;
    BIGNUM* q = nullptr;
    BIGNUM* g = nullptr;
    EVP_PKEY* parameters = nullptr; // domain parameters, made once
    std::once_flag once;
    bool builtIn = false;
    ~DhGroup() {
        EVP_PKEY_free(parameters);
        BN_free(p);
        BN_free(q);
        BN_free(g);
    }
};

struct DhKey {
    DhGroup* group = nullptr;
    EVP_PKEY* key = nullptr; // the local pair, once generated
    ~DhKey() { EVP_PKEY_free(key); }
};

namespace {

// RFC 3526 group 5 (1536 bits) and RFC 2409 Oakley group 2 (1024 bits); g = 2.
// The 1024-bit group is weak by today's measure and kept for old peers only.
constexpr const char* kGroup5Prime =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
    "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA237327FFFFFFFFFFFFFFFF";
constexpr const char* kGroup2Prime =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";

DhGroup* makeGroup(BIGNUM* p, BIGNUM* g) {
    auto* group = new DhGroup;
    group->p = p;
    group->g = g;
    group->q = BN_dup(p);
    if (group->q == nullptr || BN_sub_word(group->q, 1) != 1 || BN_rshift1(group->q, group->q) != 1) {
        delete group;
        return nullptr;
    }
    return group;
}

DhGroup* builtInGroup(const char* primeHex) {
    BIGNUM* p = nullptr;
    BIGNUM* g = BN_new();
    BN_hex2bn(&p, primeHex);
    BN_set_word(g, 2);
    DhGroup* group = makeGroup(p, g);
    if (group) {
        group->builtIn = true;
    }
    return group;
}

OSSL_PARAM* buildParams(const DhGroup* group, const BIGNUM* publicValue) {
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    if (builder == nullptr) {
        return nullptr;
    }
    OSSL_PARAM* params = nullptr;
    // q stays ours: OpenSSL would hold a group with q to FIPS 186-4 sizes, which
    // the 1024-bit group does not meet. Peer values are checked against q below.
    if (OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_FFC_P, group->p) == 1 &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_FFC_G, group->g) == 1 &&
        (publicValue == nullptr || OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PUB_KEY, publicValue) == 1)) {
        params = OSSL_PARAM_BLD_to_param(builder);
    }
    OSSL_PARAM_BLD_free(builder);
    return params;
}

EVP_PKEY* fromData(const DhGroup* group, const BIGNUM* publicValue, int selection) {
    OSSL_PARAM* params = buildParams(group, publicValue);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(libraryContext(), "DH", nullptr);
    EVP_PKEY* key = nullptr;
    if (params == nullptr || context == nullptr || EVP_PKEY_fromdata_init(context) != 1 ||
        EVP_PKEY_fromdata(context, &key, selection, params) != 1) {
        key = nullptr;
    }
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    return key;
}

EVP_PKEY* domainParameters(DhGroup* group) {
    std::call_once(group->once, [group] { group->parameters = fromData(group, nullptr, EVP_PKEY_KEY_PARAMETERS); });
    return group->parameters;
}

// 1 < y < p - 1 and y^q = 1 (mod p): the value lies in the prime-order subgroup.
bool peerValueValid(const DhGroup* group, const BIGNUM* y) {
    BIGNUM* pMinusOne = BN_dup(group->p);
    BIGNUM* power = BN_new();
    BN_CTX* context = BN_CTX_new();
    const bool valid = pMinusOne && power && context && BN_sub_word(pMinusOne, 1) == 1 && BN_cmp(y, BN_value_one()) > 0 &&
                       BN_cmp(y, pMinusOne) < 0 && BN_mod_exp(power, y, group->q, group->p, context) == 1 &&
                       BN_is_one(power);
    BN_CTX_free(context);
    BN_free(power);
    BN_free(pMinusOne);
    return valid;
}

} // namespace

CCDHParameters rfc3526Group5 = builtInGroup(kGroup5Prime);
CCDHParameters rfc2409Group2 = builtInGroup(kGroup2Prime);

CCDHRef dhCreate(CCDHParameters parameters) {
    if (parameters == nullptr || libraryContext() == nullptr || domainParameters(parameters) == nullptr) {
        return nullptr;
    }
    return new DhKey{parameters, nullptr};
}

void dhRelease(CCDHRef ref) { delete ref; }

int dhGenerateKey(CCDHRef ref, void* output, std::size_t* outputLength) {
    if (ref == nullptr || output == nullptr || outputLength == nullptr) {
        return -1;
    }
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(libraryContext(), domainParameters(ref->group), nullptr);
    EVP_PKEY* key = nullptr;
    const bool made = context && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_generate(context, &key) == 1;
    EVP_PKEY_CTX_free(context);
    if (!made) {
        return -1;
    }
    BIGNUM* publicValue = nullptr;
    const int size = BN_num_bytes(ref->group->p);
    int status = -1;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PUB_KEY, &publicValue) == 1 && std::size_t(size) <= *outputLength &&
        BN_bn2binpad(publicValue, static_cast<unsigned char*>(output), size) == size) {
        *outputLength = std::size_t(size);
        EVP_PKEY_free(ref->key);
        ref->key = key;
        key = nullptr;
        status = 0;
    }
    BN_free(publicValue);
    EVP_PKEY_free(key);
    return status;
}

int dhComputeKey(unsigned char* sharedKey, std::size_t* sharedKeyLength, const void* peerPublicKey,
                 std::size_t peerPublicKeyLength, CCDHRef ref) {
    if (ref == nullptr || ref->key == nullptr || sharedKey == nullptr || sharedKeyLength == nullptr ||
        peerPublicKey == nullptr || peerPublicKeyLength == 0 || peerPublicKeyLength > 8192) {
        return -1;
    }
    BIGNUM* peerValue = BN_bin2bn(static_cast<const unsigned char*>(peerPublicKey), int(peerPublicKeyLength), nullptr);
    EVP_PKEY* peer = peerValue && peerValueValid(ref->group, peerValue)
                         ? fromData(ref->group, peerValue, EVP_PKEY_PUBLIC_KEY)
                         : nullptr;
    BN_free(peerValue);
    if (peer == nullptr) {
        return -1;
    }
    int status = -1;
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(libraryContext(), peer, nullptr);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(libraryContext(), ref->key, nullptr);
    if (check && EVP_PKEY_public_check(check) == 1 && context && EVP_PKEY_derive_init(context) == 1) {
        unsigned int pad = 1; // secrets always as long as the prime
        OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_EXCHANGE_PARAM_PAD, &pad), OSSL_PARAM_construct_end()};
        std::size_t needed = 0;
        if (EVP_PKEY_CTX_set_params(context, params) == 1 && EVP_PKEY_derive_set_peer_ex(context, peer, 1) == 1 &&
            EVP_PKEY_derive(context, nullptr, &needed) == 1 && needed <= *sharedKeyLength &&
            EVP_PKEY_derive(context, sharedKey, sharedKeyLength) == 1) {
            status = 0;
        }
    }
    EVP_PKEY_CTX_free(check);
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(peer);
    return status;
}

CCDHParameters dhParametersCreateFromData(const void* p, std::size_t pLength, const void* g, std::size_t gLength,
                                          std::size_t) {
    if (p == nullptr || g == nullptr || pLength == 0 || gLength == 0 || pLength > 1024 || gLength > 1024) {
        return nullptr;
    }
    BIGNUM* prime = BN_bin2bn(static_cast<const unsigned char*>(p), int(pLength), nullptr);
    BIGNUM* generator = BN_bin2bn(static_cast<const unsigned char*>(g), int(gLength), nullptr);
    if (prime == nullptr || generator == nullptr || BN_num_bits(prime) < 512 || !BN_is_odd(prime)) {
        BN_free(prime);
        BN_free(generator);
        return nullptr;
    }
    return makeGroup(prime, generator);
}

void dhParametersRelease(CCDHParameters parameters) {
    if (parameters != nullptr && !parameters->builtIn) {
        delete parameters;
    }
}

std::vector<unsigned char> dhGroupPrime(CCDHParameters parameters) {
    if (parameters == nullptr || parameters->p == nullptr) {
        return {};
    }
    std::vector<unsigned char> bytes(std::size_t(BN_num_bytes(parameters->p)));
    BN_bn2bin(parameters->p, bytes.data());
    return bytes;
}

} // namespace platform::cryptolib
