#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::cryptolib {

// RIPEMD-128, -256 and -320 (Dobbertin, Bosselaers, Preneel), which OpenSSL
// does not carry. Output sizes 16, 32 and 40 bytes.
void ripemd128(const std::uint8_t* data, std::size_t length, std::uint8_t* out);
void ripemd256(const std::uint8_t* data, std::size_t length, std::uint8_t* out);
void ripemd320(const std::uint8_t* data, std::size_t length, std::uint8_t* out);

} // namespace platform::cryptolib
