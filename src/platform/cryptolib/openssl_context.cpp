#include "platform/cryptolib/openssl_context.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/provider.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace platform::cryptolib {

OSSL_LIB_CTX* libraryContext() {
    static OSSL_LIB_CTX* context = [] () -> OSSL_LIB_CTX* {
        OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
        if (made == nullptr) {
            return nullptr;
        }
        if (OSSL_PROVIDER_load(made, "default") == nullptr) {
            OSSL_LIB_CTX_free(made);
            return nullptr;
        }
        // Without the legacy provider the old ciphers are simply unimplemented.
        OSSL_PROVIDER_load(made, "legacy");
        return made;
    }();
    return context;
}

namespace {

// Fetched algorithms by name. Fetch results are kept for the life of the
// process (failures too, as nullptr), so each name is fetched once.
template <typename T, T* (*Fetch)(OSSL_LIB_CTX*, const char*, const char*)>
T* fetchOnce(const char* name) {
    static std::mutex lock;
    static std::unordered_map<std::string, T*> fetched;
    std::lock_guard guard(lock);
    auto found = fetched.find(name);
    if (found != fetched.end()) {
        return found->second;
    }
    OSSL_LIB_CTX* context = libraryContext();
    T* algorithm = context ? Fetch(context, name, nullptr) : nullptr;
    fetched.emplace(name, algorithm);
    return algorithm;
}

} // namespace

const EVP_MD* digestNamed(const char* name) { return fetchOnce<EVP_MD, EVP_MD_fetch>(name); }
const EVP_CIPHER* cipherNamed(const char* name) { return fetchOnce<EVP_CIPHER, EVP_CIPHER_fetch>(name); }
EVP_MAC* macNamed(const char* name) { return fetchOnce<EVP_MAC, EVP_MAC_fetch>(name); }
EVP_KDF* kdfNamed(const char* name) { return fetchOnce<EVP_KDF, EVP_KDF_fetch>(name); }

} // namespace platform::cryptolib
