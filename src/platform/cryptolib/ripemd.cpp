#include "platform/cryptolib/ripemd.h"

#include <array>
#include <cstring>

namespace platform::cryptolib {
namespace {

using u32 = std::uint32_t;

constexpr int kLeftWord[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
constexpr int kRightWord[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
constexpr int kLeftShift[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
constexpr int kRightShift[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};

// Four-round variants (128, 256) use the first four constants on each line;
// five-round variants (160, 320) use all five.
constexpr u32 kLeftK4[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr u32 kRightK4[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};
constexpr u32 kLeftK5[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr u32 kRightK5[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

inline u32 rol(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

inline u32 f(int j, u32 x, u32 y, u32 z) {
    switch (j) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

// One 64-byte block into the chaining state. Words is 4 (RIPEMD-128),
// 8 (RIPEMD-256) or 10 (RIPEMD-320).
template <int Words>
void compress(u32* h, const std::uint8_t* block) {
    u32 x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = u32(block[4 * i]) | u32(block[4 * i + 1]) << 8 | u32(block[4 * i + 2]) << 16 |
               u32(block[4 * i + 3]) << 24;
    }
    if constexpr (Words == 4 || Words == 8) {
        // Four rounds, four-word lines.
        u32 a = h[0], b = h[1], c = h[2], d = h[3];
        u32 aa, bb, cc, dd;
        if constexpr (Words == 4) {
            aa = h[0], bb = h[1], cc = h[2], dd = h[3];
        } else {
            aa = h[4], bb = h[5], cc = h[6], dd = h[7];
        }
        for (int j = 0; j < 64; ++j) {
            const int round = j / 16;
            u32 t = rol(a + f(round, b, c, d) + x[kLeftWord[j]] + kLeftK4[round], kLeftShift[j]);
            a = d, d = c, c = b, b = t;
            t = rol(aa + f(3 - round, bb, cc, dd) + x[kRightWord[j]] + kRightK4[round], kRightShift[j]);
            aa = dd, dd = cc, cc = bb, bb = t;
            if constexpr (Words == 8) {
                if (j % 16 == 15) {
                    switch (round) {
                    case 0: std::swap(a, aa); break;
                    case 1: std::swap(b, bb); break;
                    case 2: std::swap(c, cc); break;
                    default: std::swap(d, dd); break;
                    }
                }
            }
        }
        if constexpr (Words == 4) {
            const u32 t = h[1] + c + dd;
            h[1] = h[2] + d + aa;
            h[2] = h[3] + a + bb;
            h[3] = h[0] + b + cc;
            h[0] = t;
        } else {
            h[0] += a, h[1] += b, h[2] += c, h[3] += d;
            h[4] += aa, h[5] += bb, h[6] += cc, h[7] += dd;
        }
    } else {
        // Five rounds, five-word lines (RIPEMD-320).
        u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        u32 aa = h[5], bb = h[6], cc = h[7], dd = h[8], ee = h[9];
        for (int j = 0; j < 80; ++j) {
            const int round = j / 16;
            u32 t = rol(a + f(round, b, c, d) + x[kLeftWord[j]] + kLeftK5[round], kLeftShift[j]) + e;
            a = e, e = d, d = rol(c, 10), c = b, b = t;
            t = rol(aa + f(4 - round, bb, cc, dd) + x[kRightWord[j]] + kRightK5[round], kRightShift[j]) + ee;
            aa = ee, ee = dd, dd = rol(cc, 10), cc = bb, bb = t;
            if (j % 16 == 15) {
                switch (round) {
                case 0: std::swap(b, bb); break;
                case 1: std::swap(d, dd); break;
                case 2: std::swap(a, aa); break;
                case 3: std::swap(c, cc); break;
                default: std::swap(e, ee); break;
                }
            }
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
        h[5] += aa, h[6] += bb, h[7] += cc, h[8] += dd, h[9] += ee;
    }
}

template <int Words>
void ripemd(const u32 (&init)[Words], const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
    u32 h[Words];
    std::memcpy(h, init, sizeof h);
    std::size_t done = 0;
    for (; length - done >= 64; done += 64) {
        compress<Words>(h, data + done);
    }
    // MD4-style padding: 0x80, zeros, then the bit length little-endian.
    std::uint8_t tail[128] = {};
    const std::size_t rest = length - done;
    if (rest > 0) {
        std::memcpy(tail, data + done, rest);
    }
    tail[rest] = 0x80;
    const std::size_t tailLength = rest < 56 ? 64 : 128;
    const std::uint64_t bits = std::uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i) {
        tail[tailLength - 8 + i] = std::uint8_t(bits >> (8 * i));
    }
    compress<Words>(h, tail);
    if (tailLength == 128) {
        compress<Words>(h, tail + 64);
    }
    for (int i = 0; i < Words; ++i) {
        for (int k = 0; k < 4; ++k) {
            out[4 * i + k] = std::uint8_t(h[i] >> (8 * k));
        }
    }
}

constexpr u32 kInit128[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
constexpr u32 kInit256[8] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                             0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};
constexpr u32 kInit320[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0,
                              0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x3C2D1E0F};

} // namespace

void ripemd128(const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
    ripemd<4>(kInit128, data, length, out);
}
void ripemd256(const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
    ripemd<8>(kInit256, data, length, out);
}
void ripemd320(const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
    ripemd<10>(kInit320, data, length, out);
}

} // namespace platform::cryptolib
