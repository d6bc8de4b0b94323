#include "platform/cryptolib/cryptor_functions.h"

#include "platform/cryptolib/openssl_context.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <climits>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

namespace platform::cryptolib {

namespace {

enum Op : std::uint32_t { opEncrypt = 0, opDecrypt = 1 };
enum Mode : std::uint32_t {
    modeECB = 1, modeCBC = 2, modeCFB = 3, modeCTR = 4, modeF8 = 5, modeLRW = 6,
    modeOFB = 7, modeXTS = 8, modeRC4 = 9, modeCFB8 = 10, modeGCM = 11, modeCCM = 12,
};
enum Algorithm : std::uint32_t { algAES = 0, algDES = 1, alg3DES = 2, algCAST = 3, algRC4 = 4, algRC2 = 5,
                                 algBlowfish = 6 };

// EVP takes int lengths: long inputs go through in slices.
constexpr std::size_t kSlice = std::size_t(1) << 30;

bool updateAll(EVP_CIPHER_CTX* context, unsigned char* out, const unsigned char* in, std::size_t length,
               std::size_t* written) {
    std::size_t total = 0;
    for (std::size_t done = 0; done < length;) {
        const std::size_t piece = std::min(kSlice, length - done);
        int moved = 0;
        if (EVP_CipherUpdate(context, out ? out + total : nullptr, &moved, in + done, int(piece)) != 1) {
            return false;
        }
        total += std::size_t(moved);
        done += piece;
    }
    if (written) {
        *written = total;
    }
    return true;
}

struct KeyRange {
    std::size_t min, max;
};

bool keyLengthFits(std::uint32_t algorithm, std::size_t length) {
    static constexpr std::array<KeyRange, 7> ranges = {{
        {16, 32}, // AES: 16, 24 or 32, checked below
        {8, 8},
        {24, 24},
        {5, 16},
        {1, 512},
        {1, 128},
        {4, 56}, // Blowfish: 32 to 448 bits
    }};
    if (algorithm >= ranges.size() || length < ranges[algorithm].min || length > ranges[algorithm].max) {
        return false;
    }
    return algorithm != algAES || length == 16 || length == 24 || length == 32;
}

// The OpenSSL cipher name for an algorithm, mode and key length, or empty when
// the combination does not exist.
std::string cipherName(std::uint32_t algorithm, std::uint32_t mode, std::size_t keyLength) {
    const char* suffix = nullptr;
    switch (mode) {
    case modeECB: suffix = "ECB"; break;
    case modeCBC: suffix = "CBC"; break;
    case modeCFB: suffix = "CFB"; break;
    case modeCTR: suffix = "CTR"; break;
    case modeOFB: suffix = "OFB"; break;
    case modeCFB8: suffix = "CFB8"; break;
    case modeGCM: suffix = "GCM"; break;
    case modeCCM: suffix = "CCM"; break;
    default: break;
    }
    switch (algorithm) {
    case algAES:
        if (mode == modeXTS) {
            return keyLength == 32 ? "AES-128-XTS" : keyLength == 64 ? "AES-256-XTS" : "";
        }
        return suffix ? "AES-" + std::to_string(keyLength * 8) + "-" + suffix : "";
    case algDES:
        return suffix && mode != modeCTR && mode != modeGCM && mode != modeCCM ? std::string("DES-") + suffix : "";
    case alg3DES:
        return suffix && mode != modeCTR && mode != modeGCM && mode != modeCCM ? std::string("DES-EDE3-") + suffix
                                                                                : "";
    case algCAST:
        return mode == modeECB || mode == modeCBC || mode == modeCFB || mode == modeOFB
                   ? std::string("CAST5-") + suffix
                   : "";
    case algRC4:
        return mode == modeRC4 ? "RC4" : "";
    case algRC2:
        return mode == modeECB || mode == modeCBC || mode == modeCFB || mode == modeOFB
                   ? std::string("RC2-") + suffix
                   : "";
    case algBlowfish:
        return mode == modeECB || mode == modeCBC || mode == modeCFB || mode == modeOFB
                   ? std::string("BF-") + suffix
                   : "";
    default:
        return "";
    }
}

const EVP_CIPHER* gcmCipher(std::size_t keyLength) {
    static const std::array<const EVP_CIPHER*, 3> ciphers = {
        cipherNamed("AES-128-GCM"), cipherNamed("AES-192-GCM"), cipherNamed("AES-256-GCM")};
    switch (keyLength) {
    case 16: return ciphers[0];
    case 24: return ciphers[1];
    case 32: return ciphers[2];
    default: return nullptr;
    }
}

bool validCcmTag(std::size_t length) { return length >= 4 && length <= 16 && length % 2 == 0; }

// GF(2^128) product in LRW's convention: blocks are big-endian numbers, the
// field polynomial x^128 + x^7 + x^2 + x + 1.
void gfMultiply(const unsigned char* a, const unsigned char* b, unsigned char* out) {
    std::uint64_t aHi = 0, aLo = 0, bHi = 0, bLo = 0;
    for (int i = 0; i < 8; ++i) {
        aHi = aHi << 8 | a[i];
        aLo = aLo << 8 | a[8 + i];
        bHi = bHi << 8 | b[i];
        bLo = bLo << 8 | b[8 + i];
    }
    std::uint64_t hi = 0, lo = 0;
    for (int bit = 127; bit >= 0; --bit) {
        const bool carry = hi >> 63;
        hi = hi << 1 | lo >> 63;
        lo <<= 1;
        if (carry) {
            lo ^= 0x87;
        }
        const bool set = bit >= 64 ? (bHi >> (bit - 64)) & 1 : (bLo >> bit) & 1;
        if (set) {
            hi ^= aHi;
            lo ^= aLo;
        }
    }
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<unsigned char>(hi >> (56 - 8 * i));
        out[8 + i] = static_cast<unsigned char>(lo >> (56 - 8 * i));
    }
}

void incrementBigEndian(unsigned char* block) {
    for (int i = 15; i >= 0; --i) {
        if (++block[i] != 0) {
            break;
        }
    }
}

const EVP_CIPHER* aesEcb(std::size_t keyLength) {
    static const std::array<const EVP_CIPHER*, 3> ciphers = {
        cipherNamed("AES-128-ECB"), cipherNamed("AES-192-ECB"), cipherNamed("AES-256-ECB")};
    return keyLength == 16 ? ciphers[0] : keyLength == 24 ? ciphers[1] : keyLength == 32 ? ciphers[2] : nullptr;
}

bool ecbBlocks(EVP_CIPHER_CTX* context, unsigned char* out, const unsigned char* in, std::size_t length) {
    std::size_t written = 0;
    return updateAll(context, out, in, length, &written) && written == length;
}

} // namespace

struct Cryptor {
    bool ccm = false;
    // LRW and f8 run here over AES single blocks (an ECB context).
    enum class Tweaked { none, lrw, f8 } tweaked = Tweaked::none;
    unsigned char tweakKey[16] = {};  // LRW: K2
    unsigned char index[16] = {};     // LRW: the block index, big-endian; f8: IV'
    unsigned char stream[16] = {};    // f8: the last keystream block S(j-1)
    std::uint64_t blockCounter = 0;   // f8: j
    std::size_t streamUsed = 16;      // f8: bytes of stream already used
    bool encrypt = true;
    bool padding = false;
    bool updated = false;
    bool finished = false;
    std::size_t blockSize = 1;
    std::size_t pending = 0; // input bytes the cipher holds back, modulo the block size
    EVP_CIPHER_CTX* context = nullptr;
    // CCM collects its parameters and runs at the one update.
    const EVP_CIPHER* cipher = nullptr;
    std::vector<unsigned char> key, iv, aad, expectedTag;
    std::size_t dataSize = 0, tagSize = 0;
    bool hasDataSize = false, hasTagSize = false, hasIV = false;
    unsigned char tag[16] = {};

    ~Cryptor() {
        EVP_CIPHER_CTX_free(context);
        if (!key.empty()) {
            OPENSSL_cleanse(key.data(), key.size());
        }
    }
};

namespace {

// LRW: the key is K1 (AES, 16/24/32 bytes) followed by the 16-byte tweak key
// K2; the IV is the first block's 16-byte index. f8 (RFC 3711): the key is the
// AES-128 or AES-256 key followed by a salt shorter than 16 bytes; the IV is
// the 16-byte f8 IV. Both take AES only and no padding.
CCStatus createTweaked(std::uint32_t op, std::uint32_t mode, std::uint32_t algorithm, std::uint32_t padding,
                       const void* iv, const unsigned char* key, std::size_t keyLength, CCCryptorRef* cryptorRef) {
    if (algorithm != algAES) {
        return kCCUnimplemented;
    }
    if (padding != 0 || iv == nullptr || key == nullptr) {
        return kCCParamError;
    }
    std::size_t aesLength = 0;
    if (mode == modeLRW) {
        if (keyLength != 32 && keyLength != 40 && keyLength != 48) {
            return kCCKeySizeError;
        }
        aesLength = keyLength - 16;
    } else {
        if (keyLength > 16 && keyLength < 32) {
            aesLength = 16;
        } else if (keyLength > 32 && keyLength < 48) {
            aesLength = 32;
        } else {
            return kCCKeySizeError;
        }
    }
    auto cryptor = std::make_unique<Cryptor>();
    cryptor->encrypt = op == opEncrypt;
    cryptor->tweaked = mode == modeLRW ? Cryptor::Tweaked::lrw : Cryptor::Tweaked::f8;
    cryptor->blockSize = mode == modeLRW ? 16 : 1;
    cryptor->context = EVP_CIPHER_CTX_new();
    // f8 only ever runs the block cipher forwards.
    const int direction = mode == modeLRW && !cryptor->encrypt ? 0 : 1;
    if (cryptor->context == nullptr || aesEcb(aesLength) == nullptr) {
        return kCCMemoryFailure;
    }
    if (mode == modeLRW) {
        std::memcpy(cryptor->tweakKey, key + aesLength, 16);
        std::memcpy(cryptor->index, iv, 16);
        if (EVP_CipherInit_ex2(cryptor->context, aesEcb(aesLength), key, nullptr, direction, nullptr) != 1) {
            return kCCParamError;
        }
    } else {
        // IV' = E(k_e XOR m, IV) with m = salt || 0x55 0x55 ...
        unsigned char masked[32];
        const std::size_t saltLength = keyLength - aesLength;
        for (std::size_t i = 0; i < aesLength; ++i) {
            const unsigned char m = i < saltLength ? key[aesLength + i] : 0x55;
            masked[i] = key[i] ^ m;
        }
        const bool ok = EVP_CipherInit_ex2(cryptor->context, aesEcb(aesLength), masked, nullptr, 1, nullptr) == 1 &&
                        ecbBlocks(cryptor->context, cryptor->index, static_cast<const unsigned char*>(iv), 16) &&
                        EVP_CipherInit_ex2(cryptor->context, aesEcb(aesLength), key, nullptr, 1, nullptr) == 1;
        OPENSSL_cleanse(masked, sizeof masked);
        if (!ok) {
            return kCCParamError;
        }
    }
    EVP_CIPHER_CTX_set_padding(cryptor->context, 0);
    *cryptorRef = cryptor.release();
    return kCCSuccess;
}

CCStatus updateTweaked(Cryptor* cryptor, const unsigned char* in, std::size_t length, unsigned char* out,
                       std::size_t available, std::size_t* moved) {
    if (available < length) {
        return kCCBufferTooSmall;
    }
    if (cryptor->tweaked == Cryptor::Tweaked::lrw) {
        if (length % 16 != 0) {
            return kCCAlignmentError;
        }
        // C = E(K1, P xor T) xor T with T = K2 * index, the index counting blocks.
        std::vector<unsigned char> tweaks(length);
        for (std::size_t block = 0; block < length; block += 16) {
            gfMultiply(cryptor->tweakKey, cryptor->index, tweaks.data() + block);
            incrementBigEndian(cryptor->index);
            for (std::size_t i = 0; i < 16; ++i) {
                out[block + i] = in[block + i] ^ tweaks[block + i];
            }
        }
        if (!ecbBlocks(cryptor->context, out, out, length)) {
            return kCCUnspecifiedError;
        }
        for (std::size_t i = 0; i < length; ++i) {
            out[i] ^= tweaks[i];
        }
        *moved = length;
        return kCCSuccess;
    }
    // f8: S(j) = E(k_e, IV' xor j xor S(j-1)), the key stream XORed over the data.
    for (std::size_t i = 0; i < length; ++i) {
        if (cryptor->streamUsed == 16) {
            unsigned char input[16];
            for (int k = 0; k < 16; ++k) {
                const unsigned char counter = k >= 8 ? static_cast<unsigned char>(cryptor->blockCounter >> (8 * (15 - k))) : 0;
                input[k] = cryptor->index[k] ^ counter ^ cryptor->stream[k];
            }
            if (!ecbBlocks(cryptor->context, cryptor->stream, input, 16)) {
                return kCCUnspecifiedError;
            }
            ++cryptor->blockCounter;
            cryptor->streamUsed = 0;
        }
        out[i] = in[i] ^ cryptor->stream[cryptor->streamUsed++];
    }
    *moved = length;
    return kCCSuccess;
}

} // namespace

CCStatus cryptorCreateWithMode(std::uint32_t op, std::uint32_t mode, std::uint32_t algorithm,
                               std::uint32_t padding, const void* iv, const void* key, std::size_t keyLength,
                               const void* tweak, std::size_t tweakLength, int numRounds, std::uint32_t options,
                               CCCryptorRef* cryptorRef) {
    if (cryptorRef == nullptr || op > opDecrypt || padding > 1 || (key == nullptr && keyLength != 0) ||
        tweakLength != 0 || numRounds != 0 || options != 0) {
        return kCCParamError;
    }
    *cryptorRef = nullptr;
    if (libraryContext() == nullptr) {
        return kCCUnimplemented;
    }
    if (mode == modeLRW || mode == modeF8) {
        return createTweaked(op, mode, algorithm, padding, iv, static_cast<const unsigned char*>(key), keyLength,
                             cryptorRef);
    }
    if (mode == modeXTS ? !(algorithm == algAES && (keyLength == 32 || keyLength == 64))
                        : !keyLengthFits(algorithm, keyLength)) {
        return algorithm <= algBlowfish ? kCCKeySizeError : kCCParamError;
    }
    const std::string name = cipherName(algorithm, mode, keyLength);
    if (name.empty() || mode == modeGCM) {
        return kCCUnimplemented;
    }
    const EVP_CIPHER* cipher = cipherNamed(name.c_str());
    if (cipher == nullptr) {
        return kCCUnimplemented;
    }
    auto cryptor = std::make_unique<Cryptor>();
    cryptor->encrypt = op == opEncrypt;
    if (mode == modeCCM) {
        cryptor->ccm = true;
        cryptor->cipher = cipher;
        cryptor->key.assign(static_cast<const unsigned char*>(key), static_cast<const unsigned char*>(key) + keyLength);
        *cryptorRef = cryptor.release();
        return kCCSuccess;
    }
    cryptor->context = EVP_CIPHER_CTX_new();
    if (cryptor->context == nullptr) {
        return kCCMemoryFailure;
    }
    EVP_CIPHER_CTX* context = cryptor->context;
    const int encrypt = cryptor->encrypt ? 1 : 0;
    if (EVP_CipherInit_ex2(context, cipher, nullptr, nullptr, encrypt, nullptr) != 1) {
        return kCCUnspecifiedError;
    }
    if (std::size_t(EVP_CIPHER_CTX_get_key_length(context)) != keyLength &&
        EVP_CIPHER_CTX_set_key_length(context, int(keyLength)) != 1) {
        return kCCKeySizeError;
    }
    if (algorithm == algRC2 && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_SET_RC2_KEY_BITS, int(keyLength * 8), nullptr) != 1) {
        return kCCKeySizeError;
    }
    // A mode with an IV always gets one: the caller sized it; none means zeros.
    static const unsigned char zeros[16] = {};
    const bool usesIV = EVP_CIPHER_CTX_get_iv_length(context) > 0;
    const auto* ivBytes = usesIV ? (iv ? static_cast<const unsigned char*>(iv) : zeros) : nullptr;
    if (EVP_CipherInit_ex2(context, nullptr, static_cast<const unsigned char*>(key), ivBytes, encrypt, nullptr) != 1) {
        return mode == modeXTS ? kCCInvalidKey : kCCParamError;
    }
    cryptor->blockSize = std::size_t(EVP_CIPHER_CTX_get_block_size(context));
    cryptor->padding = padding == 1 && cryptor->blockSize > 1;
    EVP_CIPHER_CTX_set_padding(context, cryptor->padding ? 1 : 0);
    *cryptorRef = cryptor.release();
    return kCCSuccess;
}

std::size_t cryptorGetOutputLength(CCCryptorRef cryptor, std::size_t inputLength, bool final) {
    if (cryptor == nullptr) {
        return 0;
    }
    if (cryptor->ccm || cryptor->blockSize <= 1 || cryptor->tweaked != Cryptor::Tweaked::none) {
        return inputLength;
    }
    const std::size_t bs = cryptor->blockSize;
    const std::size_t total = cryptor->pending + inputLength;
    if (!final) {
        return total / bs * bs;
    }
    if (cryptor->padding && cryptor->encrypt) {
        return (total / bs + 1) * bs;
    }
    return total;
}

CCStatus cryptorUpdate(CCCryptorRef cryptor, const void* dataIn, std::size_t dataInLength, void* dataOut,
                       std::size_t dataOutAvailable, std::size_t* dataOutMoved) {
    if (cryptor == nullptr || dataOutMoved == nullptr || (dataIn == nullptr && dataInLength != 0) ||
        (dataOut == nullptr && dataOutAvailable != 0)) {
        return kCCParamError;
    }
    *dataOutMoved = 0;
    if (cryptor->finished) {
        return kCCCallSequenceError;
    }
    static const unsigned char nothing = 0;
    const auto* in = dataInLength ? static_cast<const unsigned char*>(dataIn) : &nothing;
    auto* out = static_cast<unsigned char*>(dataOut);
    if (cryptor->ccm) {
        // CCM is one pass over the whole message with everything known up front.
        if (cryptor->updated) {
            return kCCCallSequenceError;
        }
        cryptor->updated = true;
        if (!cryptor->hasDataSize || !cryptor->hasTagSize || !cryptor->hasIV ||
            cryptor->dataSize != dataInLength || (!cryptor->encrypt && cryptor->expectedTag.empty())) {
            return kCCCallSequenceError;
        }
        if (dataOutAvailable < dataInLength) {
            return kCCBufferTooSmall;
        }
        cryptor->context = EVP_CIPHER_CTX_new();
        EVP_CIPHER_CTX* context = cryptor->context;
        const int encrypt = cryptor->encrypt ? 1 : 0;
        if (context == nullptr || EVP_CipherInit_ex2(context, cryptor->cipher, nullptr, nullptr, encrypt, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_IVLEN, int(cryptor->iv.size()), nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, int(cryptor->tagSize),
                                cryptor->encrypt ? nullptr : cryptor->expectedTag.data()) != 1 ||
            EVP_CipherInit_ex2(context, nullptr, cryptor->key.data(), cryptor->iv.data(), encrypt, nullptr) != 1) {
            return kCCParamError;
        }
        int moved = 0;
        if (dataInLength > INT_MAX || EVP_CipherUpdate(context, nullptr, &moved, nullptr, int(dataInLength)) != 1) {
            return kCCParamError;
        }
        if (!cryptor->aad.empty() &&
            EVP_CipherUpdate(context, nullptr, &moved, cryptor->aad.data(), int(cryptor->aad.size())) != 1) {
            return kCCParamError;
        }
        unsigned char scratch[1];
        if (EVP_CipherUpdate(context, out ? out : scratch, &moved, in, int(dataInLength)) != 1) {
            if (out) {
                OPENSSL_cleanse(out, dataInLength);
            }
            return cryptor->encrypt ? kCCUnspecifiedError : kCCDecodeError;
        }
        *dataOutMoved = std::size_t(moved);
        return kCCSuccess;
    }
    if (cryptor->tweaked != Cryptor::Tweaked::none) {
        return updateTweaked(cryptor, in, dataInLength, out, dataOutAvailable, dataOutMoved);
    }
    const std::size_t bs = cryptor->blockSize;
    const std::size_t bound = bs > 1 ? (cryptor->pending + dataInLength) / bs * bs : dataInLength;
    if (dataOutAvailable < bound) {
        return kCCBufferTooSmall;
    }
    if (!updateAll(cryptor->context, out, in, dataInLength, dataOutMoved)) {
        return kCCUnspecifiedError;
    }
    cryptor->updated = true;
    if (bs > 1) {
        cryptor->pending = (cryptor->pending + dataInLength) % bs;
    }
    return kCCSuccess;
}

CCStatus cryptorFinal(CCCryptorRef cryptor, void* dataOut, std::size_t dataOutAvailable, std::size_t* dataOutMoved) {
    if (cryptor == nullptr || dataOutMoved == nullptr || (dataOut == nullptr && dataOutAvailable != 0)) {
        return kCCParamError;
    }
    *dataOutMoved = 0;
    if (cryptor->finished) {
        return kCCCallSequenceError;
    }
    cryptor->finished = true;
    if (cryptor->ccm) {
        if (!cryptor->updated || cryptor->context == nullptr) {
            return kCCCallSequenceError;
        }
        if (cryptor->encrypt) {
            unsigned char scratch[16];
            int moved = 0;
            if (EVP_CipherFinal_ex(cryptor->context, scratch, &moved) != 1 ||
                EVP_CIPHER_CTX_ctrl(cryptor->context, EVP_CTRL_AEAD_GET_TAG, int(cryptor->tagSize), cryptor->tag) != 1) {
                return kCCUnspecifiedError;
            }
        }
        return kCCSuccess;
    }
    if (cryptor->tweaked != Cryptor::Tweaked::none) {
        return kCCSuccess;
    }
    if (cryptor->pending != 0 && !cryptor->padding) {
        return kCCAlignmentError;
    }
    if (cryptor->pending != 0 && !cryptor->encrypt) {
        return kCCAlignmentError;
    }
    // The last block goes through a scratch block so that a short output space
    // is reported rather than overrun.
    unsigned char last[EVP_MAX_BLOCK_LENGTH];
    int moved = 0;
    if (EVP_CipherFinal_ex(cryptor->context, last, &moved) != 1) {
        OPENSSL_cleanse(last, sizeof last);
        return cryptor->padding ? kCCDecodeError : kCCAlignmentError;
    }
    if (std::size_t(moved) > dataOutAvailable) {
        OPENSSL_cleanse(last, sizeof last);
        return kCCBufferTooSmall;
    }
    if (moved > 0) {
        std::memcpy(dataOut, last, std::size_t(moved));
    }
    OPENSSL_cleanse(last, sizeof last);
    *dataOutMoved = std::size_t(moved);
    return kCCSuccess;
}

CCStatus cryptorRelease(CCCryptorRef cryptor) {
    delete cryptor;
    return kCCSuccess;
}

CCStatus cryptorAddParameter(CCCryptorRef cryptor, std::uint32_t parameter, const void* data, std::size_t dataSize) {
    if (cryptor == nullptr) {
        return kCCParamError;
    }
    if (!cryptor->ccm) {
        return kCCUnimplemented;
    }
    if (cryptor->updated) {
        return kCCCallSequenceError;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr && dataSize != 0 && parameter != kCCDataSize && parameter != kCCMacSize) {
        return kCCParamError;
    }
    switch (parameter) {
    case kCCDataSize:
        cryptor->dataSize = dataSize;
        cryptor->hasDataSize = true;
        return kCCSuccess;
    case kCCMacSize:
        if (!validCcmTag(dataSize)) {
            return kCCParamError;
        }
        cryptor->tagSize = dataSize;
        cryptor->hasTagSize = true;
        return kCCSuccess;
    case kCCParameterIV:
        if (dataSize < 7 || dataSize > 13) {
            return kCCParamError;
        }
        cryptor->iv.assign(bytes, bytes + dataSize);
        cryptor->hasIV = true;
        return kCCSuccess;
    case kCCParameterAuthData:
        if (dataSize > INT_MAX) {
            return kCCParamError;
        }
        cryptor->aad.assign(bytes ? bytes : nullptr, bytes ? bytes + dataSize : nullptr);
        return kCCSuccess;
    case kCCParameterAuthTag:
        if (cryptor->encrypt || !cryptor->hasTagSize || dataSize != cryptor->tagSize) {
            return kCCParamError;
        }
        cryptor->expectedTag.assign(bytes, bytes + dataSize);
        return kCCSuccess;
    default:
        return kCCParamError;
    }
}

CCStatus cryptorGetParameter(CCCryptorRef cryptor, std::uint32_t parameter, void* data, std::size_t* dataSize) {
    if (cryptor == nullptr || dataSize == nullptr) {
        return kCCParamError;
    }
    if (!cryptor->ccm) {
        return kCCUnimplemented;
    }
    if (parameter != kCCParameterAuthTag) {
        return kCCParamError;
    }
    if (!cryptor->finished || !cryptor->encrypt) {
        // A decryption's tag was verified inside the library; there is none to hand out.
        return kCCCallSequenceError;
    }
    if (*dataSize < cryptor->tagSize || data == nullptr) {
        return kCCBufferTooSmall;
    }
    std::memcpy(data, cryptor->tag, cryptor->tagSize);
    *dataSize = cryptor->tagSize;
    return kCCSuccess;
}

CCStatus cryptorGCM(std::uint32_t op, std::uint32_t algorithm, const void* key, std::size_t keyLength,
                    const void* iv, std::size_t ivLength, const void* aData, std::size_t aDataLength,
                    const void* dataIn, std::size_t dataInLength, void* dataOut, void* tagOut,
                    std::size_t* tagLength) {
    if (op > opDecrypt || tagLength == nullptr || tagOut == nullptr || key == nullptr || iv == nullptr ||
        ivLength == 0 || ivLength > INT_MAX || aDataLength > INT_MAX || (aData == nullptr && aDataLength != 0) ||
        (dataInLength != 0 && (dataIn == nullptr || dataOut == nullptr))) {
        return kCCParamError;
    }
    if (algorithm != algAES) {
        return kCCUnimplemented;
    }
    if (keyLength != 16 && keyLength != 24 && keyLength != 32) {
        return kCCKeySizeError;
    }
    const std::size_t tagSize = *tagLength;
    if (tagSize < 4 || tagSize > 16) {
        return kCCParamError;
    }
    const EVP_CIPHER* cipher = gcmCipher(keyLength);
    if (cipher == nullptr) {
        return kCCUnimplemented;
    }
    const bool encrypt = op == opEncrypt;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr) {
        return kCCMemoryFailure;
    }
    CCStatus status = kCCSuccess;
    int moved = 0;
    auto* out = static_cast<unsigned char*>(dataOut);
    if (EVP_CipherInit_ex2(context, cipher, nullptr, nullptr, encrypt, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_IVLEN, int(ivLength), nullptr) != 1 ||
        EVP_CipherInit_ex2(context, nullptr, static_cast<const unsigned char*>(key),
                           static_cast<const unsigned char*>(iv), encrypt, nullptr) != 1) {
        status = kCCParamError;
    } else if (aDataLength != 0 &&
               EVP_CipherUpdate(context, nullptr, &moved, static_cast<const unsigned char*>(aData), int(aDataLength)) != 1) {
        status = kCCUnspecifiedError;
    } else if (dataInLength != 0 &&
               !updateAll(context, out, static_cast<const unsigned char*>(dataIn), dataInLength, nullptr)) {
        status = kCCUnspecifiedError;
    } else if (!encrypt && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, int(tagSize), tagOut) != 1) {
        status = kCCParamError;
    } else {
        unsigned char scratch[16];
        if (EVP_CipherFinal_ex(context, scratch, &moved) != 1) {
            status = encrypt ? kCCUnspecifiedError : kCCDecodeError;
        } else if (encrypt && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, int(tagSize), tagOut) != 1) {
            status = kCCUnspecifiedError;
        }
    }
    EVP_CIPHER_CTX_free(context);
    if (status != kCCSuccess && out != nullptr && dataInLength != 0) {
        // Nothing unauthenticated leaves the library.
        OPENSSL_cleanse(out, dataInLength);
    }
    return status;
}

} // namespace platform::cryptolib
