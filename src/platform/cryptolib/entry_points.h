#pragma once

// The C interface of the symmetric-crypto library that the toolkit binds by
// name at run time: the statuses, constants and function shapes that callers
// cast a looked-up address to. Every function returns kCCSuccess or one of the
// negative statuses below unless its comment says otherwise.

#include <cstddef>
#include <cstdint>

namespace platform::cryptolib {

using CCStatus = std::int32_t;

enum : CCStatus {
    kCCSuccess = 0,
    kCCParamError = -4300,
    kCCBufferTooSmall = -4301,
    kCCMemoryFailure = -4302,
    kCCAlignmentError = -4303,
    kCCDecodeError = -4304,
    kCCUnimplemented = -4305,
    kCCOverflow = -4306,
    kCCRNGFailure = -4307,
    kCCUnspecifiedError = -4308,
    kCCCallSequenceError = -4309,
    kCCKeySizeError = -4310,
    kCCInvalidKey = -4311,
};

// Cryptor parameters (CCCryptorAddParameter / CCCryptorGetParameter).
enum : std::uint32_t {
    kCCParameterIV = 0,
    kCCParameterAuthData = 1,
    kCCMacSize = 2,
    kCCDataSize = 3,
    // Read after an encryption; on a decryption it is set before the data,
    // and the library then releases plaintext only when it matches.
    kCCParameterAuthTag = 4,
};

struct Cryptor;
using CCCryptorRef = Cryptor*;

// Random bytes.
using CCRandomGenerateBytesFn = CCStatus (*)(void* bytes, std::size_t count);
// Digests: output size (0 for an unknown algorithm) and one-shot digest.
using CCDigestGetOutputSizeFn = std::size_t (*)(std::uint32_t algorithm);
using CCDigestFn = CCStatus (*)(std::uint32_t algorithm, const std::uint8_t* data, std::size_t length,
                                std::uint8_t* output);
// HMAC; returns nothing.
using CCHmacFn = void (*)(std::uint32_t algorithm, const void* key, std::size_t keyLength, const void* data,
                          std::size_t dataLength, void* macOut);

// Cryptors.
using CCCryptorCreateWithModeFn = CCStatus (*)(std::uint32_t op, std::uint32_t mode, std::uint32_t algorithm,
                                               std::uint32_t padding, const void* iv, const void* key,
                                               std::size_t keyLength, const void* tweak, std::size_t tweakLength,
                                               int numRounds, std::uint32_t options, CCCryptorRef* cryptorRef);
using CCCryptorGetOutputLengthFn = std::size_t (*)(CCCryptorRef cryptor, std::size_t inputLength, bool final);
using CCCryptorUpdateFn = CCStatus (*)(CCCryptorRef cryptor, const void* dataIn, std::size_t dataInLength,
                                       void* dataOut, std::size_t dataOutAvailable, std::size_t* dataOutMoved);
using CCCryptorFinalFn = CCStatus (*)(CCCryptorRef cryptor, void* dataOut, std::size_t dataOutAvailable,
                                      std::size_t* dataOutMoved);
using CCCryptorReleaseFn = CCStatus (*)(CCCryptorRef cryptor);
// One-shot GCM. On encryption the tag is written to tagOut and *tagLength set
// to its length. On decryption tagOut holds the received tag of *tagLength
// bytes: the output is written only when it verifies, else kCCDecodeError.
using CCCryptorGCMFn = CCStatus (*)(std::uint32_t op, std::uint32_t algorithm, const void* key,
                                    std::size_t keyLength, const void* iv, std::size_t ivLength, const void* aData,
                                    std::size_t aDataLength, const void* dataIn, std::size_t dataInLength,
                                    void* dataOut, void* tagOut, std::size_t* tagLength);
using CCCryptorAddParameterFn = CCStatus (*)(CCCryptorRef cryptor, std::uint32_t parameter, const void* data,
                                             std::size_t dataSize);
using CCCryptorGetParameterFn = CCStatus (*)(CCCryptorRef cryptor, std::uint32_t parameter, void* data,
                                             std::size_t* dataSize);

// CRC catalogue: the checksum of one buffer in the given mode.
using CNCRCFn = CCStatus (*)(std::uint32_t mode, const void* data, std::size_t length, std::uint64_t* result);
// AES-CMAC (16-byte output).
using CCAESCmacFn = void (*)(const void* key, const std::uint8_t* data, std::size_t dataLength, void* macOut);
// PBKDF2.
using CCKeyDerivationPBKDFFn = CCStatus (*)(std::uint32_t algorithm, const char* password,
                                            std::size_t passwordLength, const std::uint8_t* salt,
                                            std::size_t saltLength, std::uint32_t prf, unsigned rounds,
                                            std::uint8_t* derivedKey, std::size_t derivedKeyLength);
// RFC 3394 key wrap.
using CCSymmetricKeyWrapFn = CCStatus (*)(std::uint32_t algorithm, const std::uint8_t* iv, std::size_t ivLength,
                                          const std::uint8_t* kek, std::size_t kekLength,
                                          const std::uint8_t* rawKey, std::size_t rawKeyLength,
                                          std::uint8_t* wrappedKey, std::size_t* wrappedKeyLength);
using CCSymmetricKeyUnwrapFn = CCStatus (*)(std::uint32_t algorithm, const std::uint8_t* iv,
                                            std::size_t ivLength, const std::uint8_t* kek, std::size_t kekLength,
                                            const std::uint8_t* wrappedKey, std::size_t wrappedKeyLength,
                                            std::uint8_t* rawKey, std::size_t* rawKeyLength);
using CCSymmetricWrappedSizeFn = std::size_t (*)(std::uint32_t algorithm, std::size_t rawKeyLength);
using CCSymmetricUnwrappedSizeFn = std::size_t (*)(std::uint32_t algorithm, std::size_t wrappedKeyLength);

} // namespace platform::cryptolib

namespace platform::cryptolib {

// RSA. Keys cross as PKCS#1 DER (RSAPrivateKey / RSAPublicKey).
struct RsaKey;
using CCRSACryptorRef = RsaKey*;
enum : std::uint32_t { ccPKCS1Padding = 1001, ccOAEPPadding = 1002 };
enum : int { ccRSAKeyPublic = 0, ccRSAKeyPrivate = 1, ccRSABadKey = 99 };

using CCRSACryptorGeneratePairFn = CCStatus (*)(std::size_t keySize, std::uint32_t e, CCRSACryptorRef* publicKey,
                                                CCRSACryptorRef* privateKey);
using CCRSACryptorGetPublicKeyFromPrivateKeyFn = CCRSACryptorRef (*)(CCRSACryptorRef privateKey);
using CCRSACryptorReleaseFn = void (*)(CCRSACryptorRef key);
using CCRSAGetKeyTypeFn = int (*)(CCRSACryptorRef key);
using CCRSAGetKeySizeFn = int (*)(CCRSACryptorRef key);
using CCRSACryptorEncryptFn = CCStatus (*)(CCRSACryptorRef key, std::uint32_t padding, const void* plainText,
                                           std::size_t plainTextLength, void* cipherText,
                                           std::size_t* cipherTextLength, const void* tagData,
                                           std::size_t tagDataLength, std::uint32_t digest);
using CCRSACryptorDecryptFn = CCStatus (*)(CCRSACryptorRef key, std::uint32_t padding, const void* cipherText,
                                           std::size_t cipherTextLength, void* plainText,
                                           std::size_t* plainTextLength, const void* tagData,
                                           std::size_t tagDataLength, std::uint32_t digest);
using CCRSACryptorExportFn = CCStatus (*)(CCRSACryptorRef key, void* out, std::size_t* outLength);
using CCRSACryptorImportFn = CCStatus (*)(const void* keyPackage, std::size_t keyPackageLength,
                                          CCRSACryptorRef* key);
// PKCS#1 v1.5 signature over a digest; a mismatch on verify is kCCOverflow.
using CCRSACryptorSignFn = CCStatus (*)(CCRSACryptorRef privateKey, std::uint32_t padding, const void* hashToSign,
                                        std::size_t hashSignLength, std::uint32_t digest, std::size_t saltLength,
                                        void* signedData, std::size_t* signedDataLength);
using CCRSACryptorVerifyFn = CCStatus (*)(CCRSACryptorRef publicKey, std::uint32_t padding, const void* hash,
                                          std::size_t hashLength, std::uint32_t digest, std::size_t saltLength,
                                          const void* signedData, std::size_t signedDataLength);
// The raw RSA operation: input ^ exponent mod modulus, no padding; the input
// is as long as the modulus.
using CCRSACryptorCryptFn = CCStatus (*)(CCRSACryptorRef key, const void* in, std::size_t inLength, void* out,
                                         std::size_t* outLength);

} // namespace platform::cryptolib

namespace platform::cryptolib {

// Finite-field Diffie-Hellman. The two group symbols are variables holding a
// CCDHParameters handle.
struct DhGroup;
struct DhKey;
using CCDHParameters = DhGroup*;
using CCDHRef = DhKey*;

using CCDHCreateFn = CCDHRef (*)(CCDHParameters parameters);
using CCDHReleaseFn = void (*)(CCDHRef ref);
// Returns 0 on success, -1 on failure.
using CCDHGenerateKeyFn = int (*)(CCDHRef ref, void* output, std::size_t* outputLength);
// Returns 0 on success, -1 on failure (a peer value outside 2..p-2 or not in
// the prime-order subgroup included).
using CCDHComputeKeyFn = int (*)(unsigned char* sharedKey, std::size_t* sharedKeyLength, const void* peerPublicKey,
                                 std::size_t peerPublicKeyLength, CCDHRef ref);
// A group from a safe prime p and generator g (q = (p-1)/2); nullptr on failure.
using CCDHParametersCreateFromDataFn = CCDHParameters (*)(const void* p, std::size_t pLength, const void* g,
                                                          std::size_t gLength, std::size_t l);
using CCDHParametersReleaseFn = void (*)(CCDHParameters parameters);

} // namespace platform::cryptolib

namespace platform::cryptolib {

// Elliptic curves P-192, P-224, P-256, P-384 and P-521, chosen by key size in
// bits. Binary keys are X9.63: 04 || X || Y for a public key, 04 || X || Y || D
// for a private one. Signatures are DER-encoded ECDSA (r, s) over a hash.
struct EcKey;
using CCECCryptorRef = EcKey*;
enum : std::uint32_t { kCCImportKeyBinary = 0, kCCImportKeyDER = 1 };
enum : int { ccECKeyPublic = 0, ccECKeyPrivate = 1, ccECBadKey = 99 };

using CCECCryptorGeneratePairFn = CCStatus (*)(std::size_t keySize, CCECCryptorRef* publicKey,
                                               CCECCryptorRef* privateKey);
using CCECCryptorImportKeyFn = CCStatus (*)(std::uint32_t format, const void* keyPackage, std::size_t keyPackageLength,
                                            int keyType, CCECCryptorRef* key);
using CCECCryptorExportKeyFn = CCStatus (*)(std::uint32_t format, void* keyPackage, std::size_t* keyPackageLength,
                                            int keyType, CCECCryptorRef key);
using CCECCryptorReleaseFn = void (*)(CCECCryptorRef key);
using CCECCryptorSignHashFn = CCStatus (*)(CCECCryptorRef privateKey, const void* hash, std::size_t hashLength,
                                           void* signedData, std::size_t* signedDataLength);
// valid is 1 for a matching signature, 0 otherwise (a malformed one included).
using CCECCryptorVerifyHashFn = CCStatus (*)(CCECCryptorRef publicKey, const void* hash, std::size_t hashLength,
                                             const void* signedData, std::size_t signedDataLength,
                                             std::uint32_t* valid);
using CCECCryptorComputeSharedSecretFn = CCStatus (*)(CCECCryptorRef privateKey, CCECCryptorRef publicKey, void* out,
                                                      std::size_t* outLength);
using CCECCryptorGetKeyComponentsFn = CCStatus (*)(CCECCryptorRef key, std::size_t* keySize, std::uint8_t* qX,
                                                   std::size_t* qXLength, std::uint8_t* qY, std::size_t* qYLength,
                                                   std::uint8_t* d, std::size_t* dLength);
using CCECCryptorCreateFromDataFn = CCStatus (*)(std::size_t keySize, const std::uint8_t* qX, std::size_t qXLength,
                                                 const std::uint8_t* qY, std::size_t qYLength, CCECCryptorRef* ref);
using CCECGetKeyTypeFn = int (*)(CCECCryptorRef key);
using CCECCryptorGetPublicKeyFromPrivateKeyFn = CCECCryptorRef (*)(CCECCryptorRef privateKey);

} // namespace platform::cryptolib
