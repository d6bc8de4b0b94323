#include "crypto/cc.h"

#include "crypto/cc_dh.h"
#include "crypto/cc_ec.h"
#include "crypto/cc_mac_kdf.h"
#include "crypto/cc_rsa.h"
#include "crypto/diagnostic.h"
#include "platform/cryptolib/crypto_library.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using platform::cryptolib::CryptoLibrary;

constexpr std::size_t kEntryCount = std::size_t(CC::EntryPoint::count);

constexpr std::array<const char*, kEntryCount> kEntryNames = {
    "CCRandomGenerateBytes", "CCDigestGetOutputSize", "CCDigest", "CCHmac",
    "CCCryptorCreateWithMode", "CCCryptorGetOutputLength", "CCCryptorUpdate", "CCCryptorFinal", "CCCryptorRelease",
    "CCCryptorGCM", "CCCryptorAddParameter", "CCCryptorGetParameter",
    "CCRSACryptorGeneratePair", "CCRSACryptorGetPublicKeyFromPrivateKey", "CCRSACryptorRelease", "CCRSAGetKeyType",
    "CCRSAGetKeySize", "CCRSACryptorEncrypt", "CCRSACryptorDecrypt", "CCRSACryptorExport", "CCRSACryptorImport",
    "CCRSACryptorSign", "CCRSACryptorVerify", "CCRSACryptorCrypt",
    "kCCDHRFC3526Group5", "kCCDHRFC2409Group2", "CCDHCreate", "CCDHRelease", "CCDHGenerateKey", "CCDHComputeKey",
    "CCDHParametersCreateFromData", "CCDHParametersRelease",
    "CCECCryptorGeneratePair", "CCECCryptorImportKey", "CCECCryptorExportKey", "CCECCryptorRelease",
    "CCECCryptorSignHash", "CCECCryptorVerifyHash", "CCECCryptorComputeSharedSecret", "CCECCryptorGetKeyComponents",
    "CCECCryptorCreateFromData", "CCECGetKeyType", "CCECCryptorGetPublicKeyFromPrivateKey",
    "CNCRC", "CCAESCmac", "CCKeyDerivationPBKDF",
    "CCSymmetricKeyWrap", "CCSymmetricKeyUnwrap", "CCSymmetricWrappedSize", "CCSymmetricUnwrappedSize",
};

// One library and one slot per entry point, each filled once.
struct Binding {
    explicit Binding(CryptoLibrary* testLibrary, bool useSystem) : m_testLibrary(testLibrary), m_useSystem(useSystem) {}

    CryptoLibrary* library() {
        std::call_once(m_libraryOnce, [this] {
            m_library = m_useSystem ? platform::cryptolib::openSystemLibrary() : m_testLibrary;
        });
        return m_library;
    }

    void* slot(std::size_t index) {
        std::call_once(m_slotOnce[index], [this, index] {
            CryptoLibrary* opened = library();
            m_slots[index] = opened ? opened->lookup(kEntryNames[index]) : nullptr;
        });
        return m_slots[index];
    }

private:
    CryptoLibrary* m_testLibrary;
    bool m_useSystem;
    std::once_flag m_libraryOnce;
    CryptoLibrary* m_library = nullptr;
    std::array<std::once_flag, kEntryCount> m_slotOnce;
    std::array<void*, kEntryCount> m_slots{};
};

std::atomic<Binding*>& currentBinding() {
    static std::atomic<Binding*> binding{new Binding(nullptr, true)};
    return binding;
}

bool allResolve(std::initializer_list<CC::EntryPoint> entries) {
    for (CC::EntryPoint entry : entries) {
        if (CC::resolve(entry) == nullptr) {
            return false;
        }
    }
    return true;
}

constexpr std::array<const char*, 12> kErrorNames = {
    "paramError", "bufferTooSmall", "memoryFailure", "alignmentError", "decodeError", "unimplemented",
    "overflow", "rngFailure", "unspecifiedError", "callSequenceError", "keySizeError", "invalidKey"};

} // namespace

std::optional<CC::CCError> CC::ccError(std::int32_t rawValue) {
    if (rawValue > -4300 || rawValue < -4311) {
        return std::nullopt;
    }
    return CCError(rawValue);
}

const char* CC::caseName(CCError error) {
    const std::int32_t index = -4300 - std::int32_t(error);
    return index >= 0 && index < 12 ? kErrorNames[std::size_t(index)] : "unspecifiedError";
}

const char* CC::entryPointName(EntryPoint entry) {
    const auto index = std::size_t(entry);
    return index < kEntryCount ? kEntryNames[index] : "";
}

void* CC::resolve(EntryPoint entry) {
    const auto index = std::size_t(entry);
    if (index >= kEntryCount) {
        return nullptr;
    }
    return currentBinding().load(std::memory_order_acquire)->slot(index);
}

void CC::useLibraryForTesting(CryptoLibrary* library) {
    // The previous binding is kept: a call running on another thread may still
    // read its slots.
    static std::mutex lock;
    static std::vector<std::unique_ptr<Binding>> retired;
    std::lock_guard guard(lock);
    auto* fresh = new Binding(library, library == nullptr);
    Binding* old = currentBinding().exchange(fresh, std::memory_order_acq_rel);
    retired.emplace_back(old);
}

bool CC::isDigestAvailable() { return allResolve({EntryPoint::digest, EntryPoint::digestGetOutputSize}); }
bool CC::isRandomAvailable() { return allResolve({EntryPoint::randomGenerateBytes}); }
bool CC::isHMACAvailable() { return allResolve({EntryPoint::hmac}); }
bool CC::isCryptorAvailable() {
    return allResolve({EntryPoint::cryptorCreateWithMode, EntryPoint::cryptorGetOutputLength,
                       EntryPoint::cryptorUpdate, EntryPoint::cryptorFinal, EntryPoint::cryptorRelease});
}
bool CC::GCM::isAvailable() { return allResolve({EntryPoint::cryptorGCM}); }
bool CC::CCM::isAvailable() { return allResolve({EntryPoint::cryptorAddParameter, EntryPoint::cryptorGetParameter}); }

void CC::printDiagnostic(CCError error, std::string_view operation, const std::source_location& where) {
    if (diagnosticLevel.load(std::memory_order_relaxed) < 1) {
        return;
    }
    crypto_detail::printDiagnosticLine(where, operation, "Tolkaro.CC.CCError", caseName(error),
                                       std::int64_t(error));
}

CC::CCError CC::checkStatus(std::int32_t status, std::string_view operation, const std::source_location& where) {
    const CCError error = ccError(status).value_or(CCError::unspecifiedError);
    printDiagnostic(error, operation, where);
    return error;
}

std::optional<CC::DigestAlgorithm> CC::digestAlgorithm(std::uint32_t rawValue) {
    if (rawValue == 0 || (rawValue >= 3 && rawValue <= 12)) {
        return DigestAlgorithm(rawValue);
    }
    return std::nullopt;
}

std::optional<CC::HMACAlg> CC::hmacAlg(std::uint32_t rawValue) {
    return rawValue < 6 ? std::optional(HMACAlg(rawValue)) : std::nullopt;
}

int CC::macLength(HMACAlg algorithm) {
    static constexpr std::array<int, 6> lengths = {20, 16, 32, 48, 64, 28};
    const auto index = std::size_t(algorithm);
    return index < lengths.size() ? lengths[index] : 0;
}

std::optional<CC::OpMode> CC::opMode(std::uint32_t rawValue) {
    return rawValue <= 1 ? std::optional(OpMode(rawValue)) : std::nullopt;
}
std::optional<CC::BlockMode> CC::blockMode(std::uint32_t rawValue) {
    return rawValue >= 1 && rawValue <= 10 ? std::optional(BlockMode(rawValue)) : std::nullopt;
}
std::optional<CC::Algorithm> CC::algorithm(std::uint32_t rawValue) {
    return rawValue <= 6 ? std::optional(Algorithm(rawValue)) : std::nullopt;
}
std::optional<CC::Padding> CC::padding(std::uint32_t rawValue) {
    return rawValue <= 1 ? std::optional(Padding(rawValue)) : std::nullopt;
}
std::optional<CC::AuthBlockMode> CC::authBlockMode(std::uint32_t rawValue) {
    return rawValue == 11 || rawValue == 12 ? std::optional(AuthBlockMode(rawValue)) : std::nullopt;
}

std::optional<int> CC::blockSize(Algorithm algorithm) {
    switch (algorithm) {
    case Algorithm::aes: return 16;
    case Algorithm::rc4: return std::nullopt;
    default: return 8;
    }
}

bool CC::isAvailable() {
    return isDigestAvailable() && isRandomAvailable() && isHMACAvailable() && isCryptorAvailable() &&
           KeyDerivation::isAvailable() && KeyWrap::isAvailable() && RSA::isAvailable() && DH::isAvailable() && EC::isAvailable() && CRC::isAvailable() &&
           CMAC::isAvailable() && GCM::isAvailable() && CCM::isAvailable();
}
