#pragma once

#include "platform/cryptolib/entry_points.h"

namespace platform::cryptolib {

// The CRC catalogue by variant number (10–14 CRC-8s, 20–31 CRC-16s and
// Fletcher-16, 40–46 Adler-32 and CRC-32s, 60 CRC-64/ECMA-182), each with the
// parameters of the published catalogue entry of its name.
CCStatus crc(std::uint32_t mode, const void* data, std::size_t length, std::uint64_t* result);

} // namespace platform::cryptolib
