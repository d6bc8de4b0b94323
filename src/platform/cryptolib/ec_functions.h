#pragma once

#include "platform/cryptolib/entry_points.h"

namespace platform::cryptolib {

CCStatus ecGeneratePair(std::size_t keySize, CCECCryptorRef* publicKey, CCECCryptorRef* privateKey);
CCStatus ecImportKey(std::uint32_t format, const void* keyPackage, std::size_t keyPackageLength, int keyType,
                     CCECCryptorRef* key);
CCStatus ecExportKey(std::uint32_t format, void* keyPackage, std::size_t* keyPackageLength, int keyType,
                     CCECCryptorRef key);
void ecRelease(CCECCryptorRef key);
CCStatus ecSignHash(CCECCryptorRef privateKey, const void* hash, std::size_t hashLength, void* signedData,
                    std::size_t* signedDataLength);
CCStatus ecVerifyHash(CCECCryptorRef publicKey, const void* hash, std::size_t hashLength, const void* signedData,
                      std::size_t signedDataLength, std::uint32_t* valid);
CCStatus ecComputeSharedSecret(CCECCryptorRef privateKey, CCECCryptorRef publicKey, void* out, std::size_t* outLength);
CCStatus ecGetKeyComponents(CCECCryptorRef key, std::size_t* keySize, std::uint8_t* qX, std::size_t* qXLength,
                            std::uint8_t* qY, std::size_t* qYLength, std::uint8_t* d, std::size_t* dLength);
CCStatus ecCreateFromData(std::size_t keySize, const std::uint8_t* qX, std::size_t qXLength, const std::uint8_t* qY,
                          std::size_t qYLength, CCECCryptorRef* ref);
int ecGetKeyType(CCECCryptorRef key);
CCECCryptorRef ecGetPublicKeyFromPrivateKey(CCECCryptorRef privateKey);

} // namespace platform::cryptolib
