/*
 * Converts between text and Base64 of its AES-256-CBC ciphertext. The one-argument forms fetch key
 * and IV from the settings on each call and pass them to the explicit forms, which share
 * runCipher() for both directions. Failure travels as an empty result, so an empty text also
 * encrypts to "".
 */
#include "api/aes_code.h"

#include "store/defaults.h"
#include "api/preference_keys.h"

#include <QStringDecoder>

#include <openssl/evp.h>

#include <memory>

namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Runs AES-256-CBC over `input`; an empty result means failure.
QByteArray runCipher(const QByteArray& input, const QByteArray& key, const QByteArray& iv, bool encrypt) {
    // These are byte counts: a key setting of 32 characters with one non-ASCII letter has more
    // than 32 UTF-8 bytes and is refused here.
    if (key.size() != 32 || iv.size() != 16 || input.isEmpty())
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context)
        return {};
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, keyBytes, ivBytes, encrypt ? 1 : 0) != 1)
        return {};
    // Padding adds 1 to 16 bytes, so 32 bytes of input encrypt to 48; the spare block covers that,
    // and truncate() below cuts to what was written.
    QByteArray output(input.size() + 16, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(input.constData()),
                         int(input.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return {};
    output.truncate(written + finalWritten);
    return output;
}

QByteArray settingBytes(const Defaults::Key<QString>& key) { return Defaults::shared().get(key).toUtf8(); }

} // namespace

QString AESCode::decrypt(const QString& base64, const QByteArray& key, const QByteArray& iv) {
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    const QByteArray plain = runCipher(*decoded, key, iv, false);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when assigned to a QString, so hasError() has to be asked afterwards.
    // Stateless makes a sequence cut off at the end count as an error.
    QString text = utf8.decode(plain);
    if (utf8.hasError())
        return {};
    return text;
}

QString AESCode::encrypt(const QString& text, const QByteArray& key, const QByteArray& iv) {
    return QString::fromLatin1(runCipher(text.toUtf8(), key, iv, true).toBase64());
}

QString AESCode::decrypt(const QString& base64) {
    return decrypt(base64, settingBytes(DefaultsKeys::aesCodeKey()), settingBytes(DefaultsKeys::aesCodeIV()));
}

QString AESCode::encrypt(const QString& text) {
    return encrypt(text, settingBytes(DefaultsKeys::aesCodeKey()), settingBytes(DefaultsKeys::aesCodeIV()));
}
