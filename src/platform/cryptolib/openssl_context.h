#pragma once

#include <openssl/types.h>

#include <cstdint>

namespace platform::cryptolib {

// The library's own OpenSSL context, with the "default" provider and, for the
// old ciphers (DES, CAST5, RC4, RC2, Blowfish), the "legacy" provider. The
// context TLS uses is never touched. Made once; nullptr when "default" fails.
OSSL_LIB_CTX* libraryContext();

// Algorithms are fetched once per name and kept, so no call pays for a fetch.
const EVP_MD* digestNamed(const char* name);
const EVP_CIPHER* cipherNamed(const char* name);
EVP_MAC* macNamed(const char* name);
EVP_KDF* kdfNamed(const char* name);

} // namespace platform::cryptolib
