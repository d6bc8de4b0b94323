#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

namespace platform::cryptolib {
class CryptoLibrary;
}

// The cryptography toolkit: digests, MACs, ciphers and key operations over the
// crypto library, which is bound by name on first use. A namespace class:
// every operation is static and may be called from any thread. Failures are
// thrown as CC::CCError values after one diagnostic line (see diagnosticLevel).
class CC {
public:
    CC() = delete;

    // The library's statuses; error code == raw value.
    enum class CCError : std::int32_t {
        paramError = -4300,
        bufferTooSmall = -4301,
        memoryFailure = -4302,
        alignmentError = -4303,
        decodeError = -4304,
        unimplemented = -4305,
        overflow = -4306,
        rngFailure = -4307,
        unspecifiedError = -4308,
        callSequenceError = -4309,
        keySizeError = -4310,
        invalidKey = -4311,
    };
    static std::optional<CCError> ccError(std::int32_t rawValue);
    static const char* caseName(CCError error);
    static std::int32_t errorCode(CCError error) { return std::int32_t(error); }

    // Diagnostic lines of CC and its nested types print while this is >= 1.
    static inline std::atomic<int> diagnosticLevel{1};

    // The entry points the toolkit binds, in the library's table order.
    enum class EntryPoint : int {
        randomGenerateBytes, digestGetOutputSize, digest, hmac,
        cryptorCreateWithMode, cryptorGetOutputLength, cryptorUpdate, cryptorFinal, cryptorRelease,
        cryptorGCM, cryptorAddParameter, cryptorGetParameter,
        rsaGeneratePair, rsaGetPublicKeyFromPrivateKey, rsaRelease, rsaGetKeyType, rsaGetKeySize, rsaEncrypt,
        rsaDecrypt, rsaExport, rsaImport, rsaSign, rsaVerify, rsaCrypt,
        dhGroup3526Group5, dhGroup2409Group2, dhCreate, dhRelease, dhGenerateKey, dhComputeKey,
        dhParametersCreateFromData, dhParametersRelease,
        ecGeneratePair, ecImportKey, ecExportKey, ecRelease, ecSignHash, ecVerifyHash, ecComputeSharedSecret,
        ecGetKeyComponents, ecCreateFromData, ecGetKeyType, ecGetPublicKeyFromPrivateKey,
        crc, aesCmac, keyDerivationPBKDF,
        symmetricKeyWrap, symmetricKeyUnwrap, symmetricWrappedSize, symmetricUnwrappedSize,
        count
    };
    static const char* entryPointName(EntryPoint entry);
    // The slot of an entry point: resolved once per process, nullptr when the
    // library does not export it.
    static void* resolve(EntryPoint entry);

    // Availability queries: true when every entry point of the family resolves.
    static bool isDigestAvailable();
    static bool isRandomAvailable();
    static bool isHMACAvailable();
    static bool isCryptorAvailable();
    static bool isAvailable();

    static void printDiagnostic(CCError error, std::string_view operation,
                                const std::source_location& where = std::source_location::current());
    // For a failing status (not 0): the matching case, printed first. A status
    // with no case is reported as unspecifiedError.
    static CCError checkStatus(std::int32_t status, std::string_view operation,
                               const std::source_location& where = std::source_location::current());

    // Digests, HMAC and random bytes.
    enum class DigestAlgorithm : std::uint32_t {
        none = 0, md5 = 3, rmd128 = 4, rmd160 = 5, rmd256 = 6, rmd320 = 7,
        sha1 = 8, sha224 = 9, sha256 = 10, sha384 = 11, sha512 = 12,
    };
    static std::optional<DigestAlgorithm> digestAlgorithm(std::uint32_t rawValue);

    enum class HMACAlg : std::uint32_t { sha1 = 0, md5 = 1, sha256 = 2, sha384 = 3, sha512 = 4, sha224 = 5 };
    static std::optional<HMACAlg> hmacAlg(std::uint32_t rawValue);
    static int macLength(HMACAlg algorithm);

    // size bytes from the library's generator; throws rngFailure when it fails
    // and paramError for a negative size.
    static QByteArray randomData(qsizetype size);
    static QByteArray computeDigest(const QByteArray& data, DigestAlgorithm algorithm);
    static QByteArray computeHMAC(const QByteArray& data, HMACAlg algorithm, const QByteArray& key);

    // Block ciphers. There is no default mode, padding or IV: the caller names
    // each. des, cast, rc4, rc2 and blowfish are weak and kept only to read old
    // data.
    enum class OpMode : std::uint32_t { encrypt = 0, decrypt = 1 };
    enum class BlockMode : std::uint32_t {
        ecb = 1, cbc = 2, cfb = 3, ctr = 4, f8 = 5, lrw = 6, ofb = 7, xts = 8, rc4 = 9, cfb8 = 10,
    };
    enum class Algorithm : std::uint32_t { aes = 0, des = 1, threeDES = 2, cast = 3, rc4 = 4, rc2 = 5, blowfish = 6 };
    enum class Padding : std::uint32_t { noPadding = 0, pkcs7Padding = 1 };
    static std::optional<OpMode> opMode(std::uint32_t rawValue);
    static std::optional<BlockMode> blockMode(std::uint32_t rawValue);
    static std::optional<Algorithm> algorithm(std::uint32_t rawValue);
    static std::optional<Padding> padding(std::uint32_t rawValue);
    // Block size in bytes; nullopt for the stream cipher rc4.
    static std::optional<int> blockSize(Algorithm algorithm);

    static QByteArray crypt(OpMode opMode, BlockMode blockMode, Algorithm algorithm, Padding padding,
                            const QByteArray& data, const QByteArray& key, const QByteArray& iv);

    // Authenticated encryption: ciphertext with the tag appended; decryption
    // returns plaintext only when the tag verifies (else decodeError).
    enum class AuthBlockMode : std::uint32_t { gcm = 11, ccm = 12 };
    static std::optional<AuthBlockMode> authBlockMode(std::uint32_t rawValue);
    static QByteArray cryptAuth(OpMode opMode, AuthBlockMode blockMode, Algorithm algorithm, const QByteArray& data,
                                const QByteArray& aData, const QByteArray& key, const QByteArray& iv, int tagLength);

    class GCM;
    class CCM;
    class RSA;
    class CRC;
    class CMAC;
    class KeyDerivation;
    class KeyWrap;
    class DH;
    class EC;

    // Tests: binds the toolkit afresh to another library (nullptr: the system
    // library). Slots already read by running calls stay valid.
    static void useLibraryForTesting(platform::cryptolib::CryptoLibrary* library);
};

class CC::GCM {
public:
    GCM() = delete;
    static bool isAvailable();
    // Encrypts: the ciphertext and the tag. Decryption through this call is
    // refused with paramError, since it would hand out plaintext before the tag
    // is checked: use CC::cryptAuth.
    static std::pair<QByteArray, QByteArray> crypt(OpMode opMode, Algorithm algorithm, const QByteArray& data,
                                                   const QByteArray& key, const QByteArray& iv,
                                                   const QByteArray& aData, int tagLength);
};

class CC::CCM {
public:
    CCM() = delete;
    static bool isAvailable();
    // As CC::GCM::crypt, for CCM.
    static std::pair<QByteArray, QByteArray> crypt(OpMode opMode, Algorithm algorithm, const QByteArray& data,
                                                   const QByteArray& key, const QByteArray& iv,
                                                   const QByteArray& aData, int tagLength);
};
