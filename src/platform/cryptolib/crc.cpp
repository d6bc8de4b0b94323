#include "platform/cryptolib/crc.h"

#include <array>
#include <mutex>

namespace platform::cryptolib {
namespace {

struct Variant {
    std::uint32_t mode;
    int width;
    std::uint64_t poly, init;
    bool reflected; // refin and refout are equal in every variant here
    std::uint64_t xorOut;
};

// Catalogue entries: name in the comment, check value of "123456789" after it.
constexpr std::array<Variant, 23> kVariants = {{
    {10, 8, 0x07, 0x00, false, 0x00},                                   // CRC-8 (SMBUS), F4
    {11, 8, 0x1D, 0xFD, false, 0x00},                                   // CRC-8/I-CODE, 7E
    {12, 8, 0x07, 0x00, false, 0x55},                                   // CRC-8/ITU (I-432-1), A1
    {13, 8, 0x07, 0xFF, true, 0x00},                                    // CRC-8/ROHC, D0
    {14, 8, 0x9B, 0x00, true, 0x00},                                    // CRC-8/WCDMA, 25
    {20, 16, 0x8005, 0x0000, true, 0x0000},                             // CRC-16 (ARC), BB3D
    {21, 16, 0x1021, 0x0000, true, 0x0000},                             // CRC-16/CCITT-TRUE (KERMIT), 2189
    {22, 16, 0x1021, 0xFFFF, false, 0x0000},                            // CRC-16/CCITT-FALSE, 29B1
    {23, 16, 0x8005, 0xFFFF, true, 0xFFFF},                             // CRC-16/USB, B4C8
    {24, 16, 0x1021, 0x0000, false, 0x0000},                            // CRC-16/XMODEM, 31C3
    {25, 16, 0x0589, 0x0000, false, 0x0001},                            // CRC-16/DECT-R, 007E
    {26, 16, 0x0589, 0x0000, false, 0x0000},                            // CRC-16/DECT-X, 007F
    {27, 16, 0x1021, 0xFFFF, false, 0xFFFF},                            // CRC-16/I-CODE (GENIBUS), D64E
    {28, 16, 0x8005, 0x0000, false, 0x0000},                            // CRC-16/VERIFONE (UMTS), FEE8
    {29, 16, 0x1021, 0xC6C6, true, 0x0000},                             // CRC-A, BF05
    {30, 16, 0x1021, 0xFFFF, true, 0xFFFF},                             // CRC-B, 906E
    {41, 32, 0x04C11DB7, 0xFFFFFFFF, true, 0xFFFFFFFF},                 // CRC-32, CBF43926
    {42, 32, 0x1EDC6F41, 0xFFFFFFFF, true, 0xFFFFFFFF},                 // CRC-32C (Castagnoli), E3069283
    {43, 32, 0x04C11DB7, 0xFFFFFFFF, false, 0xFFFFFFFF},                // CRC-32/BZIP2, FC891918
    {44, 32, 0x04C11DB7, 0xFFFFFFFF, false, 0x00000000},                // CRC-32/MPEG-2, 0376E6E7
    {45, 32, 0x04C11DB7, 0x00000000, false, 0xFFFFFFFF},                // CRC-32/POSIX (CKSUM), 765E7680
    {46, 32, 0x000000AF, 0x00000000, false, 0x00000000},                // CRC-32/XFER, BD0BE338
    {60, 64, 0x42F0E1EBA9EA3693, 0x0000000000000000, false, 0x0000000000000000}, // CRC-64/ECMA-182, 6C40DF5F0B497347
}};

std::uint64_t mask(int width) { return width == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << width) - 1; }

std::uint64_t reflect(std::uint64_t value, int width) {
    std::uint64_t out = 0;
    for (int i = 0; i < width; ++i) {
        if (value & (std::uint64_t(1) << i)) {
            out |= std::uint64_t(1) << (width - 1 - i);
        }
    }
    return out;
}

using Table = std::array<std::uint64_t, 256>;

Table makeTable(const Variant& v) {
    Table table{};
    const std::uint64_t top = std::uint64_t(1) << (v.width - 1);
    const std::uint64_t reflectedPoly = reflect(v.poly, v.width);
    for (std::uint64_t byte = 0; byte < 256; ++byte) {
        std::uint64_t value;
        if (v.reflected) {
            value = byte;
            for (int bit = 0; bit < 8; ++bit) {
                value = (value & 1) ? (value >> 1) ^ reflectedPoly : value >> 1;
            }
        } else {
            value = byte << (v.width - 8);
            for (int bit = 0; bit < 8; ++bit) {
                value = (value & top) ? (value << 1) ^ v.poly : value << 1;
            }
        }
        table[byte] = value & mask(v.width);
    }
    return table;
}

// Tables are built on first use of each variant.
const Table& tableFor(std::size_t index) {
    static std::array<std::once_flag, kVariants.size()> once;
    static std::array<Table, kVariants.size()> tables;
    std::call_once(once[index], [index] { tables[index] = makeTable(kVariants[index]); });
    return tables[index];
}

std::uint64_t tableCrc(std::size_t index, const std::uint8_t* data, std::size_t length) {
    const Variant& v = kVariants[index];
    const Table& table = tableFor(index);
    const std::uint64_t m = mask(v.width);
    std::uint64_t crc = v.reflected ? reflect(v.init, v.width) : v.init;
    for (std::size_t i = 0; i < length; ++i) {
        if (v.reflected) {
            crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
        } else {
            crc = ((crc << 8) ^ table[((crc >> (v.width - 8)) ^ data[i]) & 0xFF]) & m;
        }
    }
    return (crc ^ v.xorOut) & m;
}

} // namespace

CCStatus crc(std::uint32_t mode, const void* data, std::size_t length, std::uint64_t* result) {
    if (result == nullptr || (data == nullptr && length != 0)) {
        return kCCParamError;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (mode == 31) {
        // Fletcher-16, sums modulo 255.
        std::uint32_t sum1 = 0, sum2 = 0;
        for (std::size_t i = 0; i < length; ++i) {
            sum1 = (sum1 + bytes[i]) % 255;
            sum2 = (sum2 + sum1) % 255;
        }
        *result = (sum2 << 8) | sum1;
        return kCCSuccess;
    }
    if (mode == 40) {
        // Adler-32.
        std::uint64_t a = 1, b = 0;
        for (std::size_t i = 0; i < length; ++i) {
            a = (a + bytes[i]) % 65521;
            b = (b + a) % 65521;
        }
        *result = (b << 16) | a;
        return kCCSuccess;
    }
    for (std::size_t index = 0; index < kVariants.size(); ++index) {
        if (kVariants[index].mode == mode) {
            *result = tableCrc(index, bytes, length);
            return kCCSuccess;
        }
    }
    return kCCParamError;
}

} // namespace platform::cryptolib
