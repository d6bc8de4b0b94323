#pragma once

#include "platform/cryptolib/entry_points.h"

namespace platform::cryptolib {

CCStatus rsaGeneratePair(std::size_t keySize, std::uint32_t e, CCRSACryptorRef* publicKey, CCRSACryptorRef* privateKey);
CCRSACryptorRef rsaGetPublicKeyFromPrivateKey(CCRSACryptorRef privateKey);
void rsaRelease(CCRSACryptorRef key);
int rsaGetKeyType(CCRSACryptorRef key);
int rsaGetKeySize(CCRSACryptorRef key);
CCStatus rsaEncrypt(CCRSACryptorRef key, std::uint32_t padding, const void* in, std::size_t inLength, void* out,
                    std::size_t* outLength, const void* tag, std::size_t tagLength, std::uint32_t digest);
CCStatus rsaDecrypt(CCRSACryptorRef key, std::uint32_t padding, const void* in, std::size_t inLength, void* out,
                    std::size_t* outLength, const void* tag, std::size_t tagLength, std::uint32_t digest);
CCStatus rsaExport(CCRSACryptorRef key, void* out, std::size_t* outLength);
CCStatus rsaImport(const void* der, std::size_t length, CCRSACryptorRef* key);
CCStatus rsaSign(CCRSACryptorRef key, std::uint32_t padding, const void* hash, std::size_t hashLength,
                 std::uint32_t digest, std::size_t saltLength, void* out, std::size_t* outLength);
CCStatus rsaVerify(CCRSACryptorRef key, std::uint32_t padding, const void* hash, std::size_t hashLength,
                   std::uint32_t digest, std::size_t saltLength, const void* signature, std::size_t signatureLength);
CCStatus rsaCrypt(CCRSACryptorRef key, const void* in, std::size_t inLength, void* out, std::size_t* outLength);

} // namespace platform::cryptolib
