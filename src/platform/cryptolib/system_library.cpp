#include "platform/cryptolib/crypto_library.h"

#include "platform/cryptolib/crc.h"
#include "platform/cryptolib/cryptor_functions.h"
#include "platform/cryptolib/dh_functions.h"
#include "platform/cryptolib/digest_functions.h"
#include "platform/cryptolib/ec_functions.h"
#include "platform/cryptolib/kdf_functions.h"
#include "platform/cryptolib/openssl_context.h"
#include "platform/cryptolib/rsa_functions.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace platform::cryptolib {
namespace {

// The exported names of the OpenSSL-backed library and their addresses.
class SystemLibrary final : public CryptoLibrary {
public:
    SystemLibrary() {
        add("CCRandomGenerateBytes", &randomGenerateBytes);
        add("CCDigestGetOutputSize", &digestGetOutputSize);
        add("CCDigest", &digest);
        add("CCHmac", &hmac);
        add("CCCryptorCreateWithMode", &cryptorCreateWithMode);
        add("CCCryptorGetOutputLength", &cryptorGetOutputLength);
        add("CCCryptorUpdate", &cryptorUpdate);
        add("CCCryptorFinal", &cryptorFinal);
        add("CCCryptorRelease", &cryptorRelease);
        add("CCCryptorGCM", &cryptorGCM);
        add("CCCryptorAddParameter", &cryptorAddParameter);
        add("CCCryptorGetParameter", &cryptorGetParameter);
        add("CCRSACryptorGeneratePair", &rsaGeneratePair);
        add("CCRSACryptorGetPublicKeyFromPrivateKey", &rsaGetPublicKeyFromPrivateKey);
        add("CCRSACryptorRelease", &rsaRelease);
        add("CCRSAGetKeyType", &rsaGetKeyType);
        add("CCRSAGetKeySize", &rsaGetKeySize);
        add("CCRSACryptorEncrypt", &rsaEncrypt);
        add("CCRSACryptorDecrypt", &rsaDecrypt);
        add("CCRSACryptorExport", &rsaExport);
        add("CCRSACryptorImport", &rsaImport);
        add("CCRSACryptorSign", &rsaSign);
        add("CCRSACryptorVerify", &rsaVerify);
        add("CCRSACryptorCrypt", &rsaCrypt);
        addData("kCCDHRFC3526Group5", &rfc3526Group5);
        addData("kCCDHRFC2409Group2", &rfc2409Group2);
        add("CCDHCreate", &dhCreate);
        add("CCDHRelease", &dhRelease);
        add("CCDHGenerateKey", &dhGenerateKey);
        add("CCDHComputeKey", &dhComputeKey);
        add("CCDHParametersCreateFromData", &dhParametersCreateFromData);
        add("CCDHParametersRelease", &dhParametersRelease);
        add("CCECCryptorGeneratePair", &ecGeneratePair);
        add("CCECCryptorImportKey", &ecImportKey);
        add("CCECCryptorExportKey", &ecExportKey);
        add("CCECCryptorRelease", &ecRelease);
        add("CCECCryptorSignHash", &ecSignHash);
        add("CCECCryptorVerifyHash", &ecVerifyHash);
        add("CCECCryptorComputeSharedSecret", &ecComputeSharedSecret);
        add("CCECCryptorGetKeyComponents", &ecGetKeyComponents);
        add("CCECCryptorCreateFromData", &ecCreateFromData);
        add("CCECGetKeyType", &ecGetKeyType);
        add("CCECCryptorGetPublicKeyFromPrivateKey", &ecGetPublicKeyFromPrivateKey);
        add("CNCRC", &crc);
        add("CCAESCmac", &aesCmac);
        add("CCKeyDerivationPBKDF", &keyDerivationPBKDF);
        add("CCSymmetricKeyWrap", &symmetricKeyWrap);
        add("CCSymmetricKeyUnwrap", &symmetricKeyUnwrap);
        add("CCSymmetricWrappedSize", &symmetricWrappedSize);
        add("CCSymmetricUnwrappedSize", &symmetricUnwrappedSize);
    }

    void* lookup(const char* name) override {
        if (name == nullptr) {
            return nullptr;
        }
        auto found = m_symbols.find(std::string_view(name));
        return found == m_symbols.end() ? nullptr : found->second;
    }

private:
    template <typename F>
    void add(std::string_view name, F* function) {
        m_symbols.emplace(name, reinterpret_cast<void*>(function));
    }
    void addData(std::string_view name, void* address) { m_symbols.emplace(name, address); }

    std::unordered_map<std::string_view, void*> m_symbols;
};

} // namespace

CryptoLibrary* openSystemLibrary() {
    static CryptoLibrary* library = libraryContext() != nullptr ? new SystemLibrary() : nullptr;
    return library;
}

} // namespace platform::cryptolib
