#pragma once

#include "platform/cryptolib/entry_points.h"

namespace platform::cryptolib {

void aesCmac(const void* key, const std::uint8_t* data, std::size_t dataLength, void* macOut);
CCStatus keyDerivationPBKDF(std::uint32_t algorithm, const char* password, std::size_t passwordLength,
                            const std::uint8_t* salt, std::size_t saltLength, std::uint32_t prf, unsigned rounds,
                            std::uint8_t* derivedKey, std::size_t derivedKeyLength);
CCStatus symmetricKeyWrap(std::uint32_t algorithm, const std::uint8_t* iv, std::size_t ivLength,
                          const std::uint8_t* kek, std::size_t kekLength, const std::uint8_t* rawKey,
                          std::size_t rawKeyLength, std::uint8_t* wrappedKey, std::size_t* wrappedKeyLength);
CCStatus symmetricKeyUnwrap(std::uint32_t algorithm, const std::uint8_t* iv, std::size_t ivLength,
                            const std::uint8_t* kek, std::size_t kekLength, const std::uint8_t* wrappedKey,
                            std::size_t wrappedKeyLength, std::uint8_t* rawKey, std::size_t* rawKeyLength);
std::size_t symmetricWrappedSize(std::uint32_t algorithm, std::size_t rawKeyLength);
std::size_t symmetricUnwrappedSize(std::uint32_t algorithm, std::size_t wrappedKeyLength);

} // namespace platform::cryptolib
