#pragma once

#include "platform/cryptolib/entry_points.h"

namespace platform::cryptolib {

CCStatus randomGenerateBytes(void* bytes, std::size_t count);
std::size_t digestGetOutputSize(std::uint32_t algorithm);
CCStatus digest(std::uint32_t algorithm, const std::uint8_t* data, std::size_t length, std::uint8_t* output);
void hmac(std::uint32_t algorithm, const void* key, std::size_t keyLength, const void* data,
          std::size_t dataLength, void* macOut);

} // namespace platform::cryptolib

namespace platform::cryptolib {
// OpenSSL's name for a digest number, or nullptr (none, RIPEMD-128/256/320).
const char* openSslDigestName(std::uint32_t algorithm);
}
