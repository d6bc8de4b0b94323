#pragma once

#include "platform/cryptolib/entry_points.h"

namespace platform::cryptolib {

CCStatus cryptorCreateWithMode(std::uint32_t op, std::uint32_t mode, std::uint32_t algorithm,
                               std::uint32_t padding, const void* iv, const void* key, std::size_t keyLength,
                               const void* tweak, std::size_t tweakLength, int numRounds, std::uint32_t options,
                               CCCryptorRef* cryptorRef);
std::size_t cryptorGetOutputLength(CCCryptorRef cryptor, std::size_t inputLength, bool final);
CCStatus cryptorUpdate(CCCryptorRef cryptor, const void* dataIn, std::size_t dataInLength, void* dataOut,
                       std::size_t dataOutAvailable, std::size_t* dataOutMoved);
CCStatus cryptorFinal(CCCryptorRef cryptor, void* dataOut, std::size_t dataOutAvailable, std::size_t* dataOutMoved);
CCStatus cryptorRelease(CCCryptorRef cryptor);
CCStatus cryptorGCM(std::uint32_t op, std::uint32_t algorithm, const void* key, std::size_t keyLength,
                    const void* iv, std::size_t ivLength, const void* aData, std::size_t aDataLength,
                    const void* dataIn, std::size_t dataInLength, void* dataOut, void* tagOut,
                    std::size_t* tagLength);
CCStatus cryptorAddParameter(CCCryptorRef cryptor, std::uint32_t parameter, const void* data, std::size_t dataSize);
CCStatus cryptorGetParameter(CCCryptorRef cryptor, std::uint32_t parameter, void* data, std::size_t* dataSize);

} // namespace platform::cryptolib
