#pragma once

#include "crypto/cc.h"

#include <cstdint>

// CRC checksums, AES-CMAC, PBKDF2 and RFC 3394 key wrapping.
class CC::CRC {
public:
    CRC() = delete;
    enum class Mode : std::uint32_t {
        crc8 = 10, crc8ICODE = 11, crc8ITU = 12, crc8ROHC = 13, crc8WCDMA = 14,
        crc16 = 20, crc16CCITTTrue = 21, crc16CCITTFalse = 22, crc16USB = 23, crc16XMODEM = 24, crc16DECTR = 25,
        crc16DECTX = 26, crc16ICODE = 27, crc16VERIFONE = 28, crc16A = 29, crc16B = 30, crc16Fletcher = 31,
        crc32Adler = 40, crc32 = 41, crc32CASTAGNOLI = 42, crc32BZIP2 = 43, crc32MPEG2 = 44, crc32POSIX = 45,
        crc32XFER = 46, crc64ECMA182 = 60,
    };
    static std::optional<Mode> mode(std::uint32_t rawValue);
    static bool isAvailable();
    static std::uint64_t crc(const QByteArray& input, Mode mode);
};

class CC::CMAC {
public:
    CMAC() = delete;
    static bool isAvailable();
    // AES-128-CMAC; a key of any length but 16 bytes is refused with paramError.
    static QByteArray computeAESCMAC(const QByteArray& data, const QByteArray& key);
};

class CC::KeyDerivation {
public:
    KeyDerivation() = delete;
    enum class PRFAlg : std::uint32_t { sha1 = 1, sha224 = 2, sha256 = 3, sha384 = 4, sha512 = 5 };
    static std::optional<PRFAlg> prfAlg(std::uint32_t rawValue);
    static int derivedKeyLength(PRFAlg prf);
    static bool isAvailable();
    // 0 rounds is refused with paramError.
    static QByteArray PBKDF2(const QString& password, const QByteArray& salt, PRFAlg prf, std::uint32_t rounds);
};

class CC::KeyWrap {
public:
    KeyWrap() = delete;
    // RFC 3394's default initial value, eight 0xA6 bytes.
    static const QByteArray& standardIV();
    static bool isAvailable();
    static QByteArray SymmetricKeyWrap(const QByteArray& iv, const QByteArray& kek, const QByteArray& rawKey);
    static QByteArray SymmetricKeyUnwrap(const QByteArray& iv, const QByteArray& kek, const QByteArray& wrappedKey);
};
