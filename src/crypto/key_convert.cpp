#include "crypto/key_convert.h"

#include "crypto/diagnostic.h"
#include "crypto/pem_base64.h"

#include <array>
#include <source_location>

namespace {

const QString kPrivateLabel = QStringLiteral("PRIVATE KEY");
const QString kRsaPrivateLabel = QStringLiteral("RSA PRIVATE KEY");
const QString kPublicLabel = QStringLiteral("PUBLIC KEY");

QString beginMarker(const QString& label) { return QStringLiteral("-----BEGIN ") + label + QStringLiteral("-----\n"); }
QString endMarker(const QString& label) { return QStringLiteral("\n-----END ") + label + QStringLiteral("-----"); }

constexpr std::array<unsigned char, 15> kRsaHeader = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                                      0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};

// The body between a label's markers when the text starts with its begin marker.
std::optional<QString> bodyOf(const QString& pem, const QString& label) {
    const QString begin = beginMarker(label);
    if (!pem.startsWith(begin)) {
        return std::nullopt;
    }
    const qsizetype end = pem.indexOf(endMarker(label));
    if (end < 0 || end < begin.size()) {
        return std::nullopt;
    }
    return pem.mid(begin.size(), end - begin.size());
}

// Base64 reading: characters outside the alphabet are skipped; the rest must decode.
} // namespace

std::optional<QByteArray> crypto_detail::readPemBase64(const QString& body) {
    QByteArray kept;
    kept.reserve(body.size());
    for (QChar c : body) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
            u == '=') {
            kept.append(char(u));
        }
    }
    // Whole quanta, with "=" only as the last one or two characters.
    const qsizetype padding = kept.endsWith("==") ? 2 : kept.endsWith('=') ? 1 : 0;
    const qsizetype firstPad = kept.indexOf('=');
    if (kept.size() % 4 != 0 || (firstPad >= 0 && firstPad < kept.size() - padding)) {
        return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(kept, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

QString crypto_detail::writePemBase64(const QByteArray& bytes) {
    const QByteArray encoded = bytes.toBase64();
    QString lines;
    lines.reserve(encoded.size() + encoded.size() / 64 + 1);
    for (qsizetype i = 0; i < encoded.size(); i += 64) {
        if (i > 0) {
            lines += QLatin1Char('\n');
        }
        lines += QString::fromLatin1(encoded.mid(i, 64));
    }
    return lines;
}

namespace {

QString armoured(const QString& label, const QByteArray& der) {
    return beginMarker(label) + crypto_detail::writePemBase64(der) + endMarker(label);
}

[[noreturn]] void failPem(const PEM::SwError& error, std::string_view op, const std::source_location& where) {
    if (PEM::diagnosticLevel.load(std::memory_order_relaxed) >= 1) {
        crypto_detail::printDiagnosticLine(where, op, "Tolkaro.PEM.SwError", error.printed(), std::nullopt);
    }
    throw error;
}

[[noreturn]] void failConvert(SwKeyConvert::SwError error, std::string_view op, const std::source_location& where) {
    if (SwKeyConvert::diagnosticLevel.load(std::memory_order_relaxed) >= 1) {
        crypto_detail::printDiagnosticLine(where, op, "Tolkaro.SwKeyConvert.SwError", SwKeyConvert::caseName(error),
                                           std::nullopt);
    }
    throw error;
}

QByteArray decodeBody(const std::optional<QString>& body, const std::source_location& where) {
    if (!body) {
        failPem(PEM::SwError::parse("header"), "toDER(_:)", where);
    }
    auto der = crypto_detail::readPemBase64(*body);
    if (!der) {
        failPem(PEM::SwError::parse("base64decode"), "toDER(_:)", where);
    }
    return *der;
}

QByteArray derLength(qsizetype length) {
    QByteArray field;
    if (length <= 127) {
        field.append(char(length));
        return field;
    }
    QByteArray digits;
    for (qsizetype rest = length; rest > 0; rest >>= 8) {
        digits.prepend(char(rest & 0xFF));
    }
    field.append(char(0x80 + digits.size()));
    field.append(digits);
    return field;
}

bool headerAt(const QByteArray& der, qsizetype at) {
    if (at < 0 || at + qsizetype(kRsaHeader.size()) > der.size()) {
        return false;
    }
    for (std::size_t k = 0; k < kRsaHeader.size(); ++k) {
        if (static_cast<unsigned char>(der[at + qsizetype(k)]) != kRsaHeader[k]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string PEM::SwError::printed() const {
    switch (kind) {
    case Kind::parse: return "parse(\"" + text + "\")";
    case Kind::badPassphrase: return "badPassphrase";
    default: return "keyNotEncrypted";
    }
}

std::optional<QString> PEM::PrivateKey::pemBody(const QString& pem) {
    if (auto body = bodyOf(pem, kPrivateLabel)) {
        return body;
    }
    return bodyOf(pem, kRsaPrivateLabel);
}

QByteArray PEM::PrivateKey::toDER(const QString& pem) {
    return decodeBody(pemBody(pem), std::source_location::current());
}

QString PEM::PrivateKey::derToPEM(const QByteArray& der) { return armoured(kRsaPrivateLabel, der); }

QByteArray PEM::PublicKey::toDER(const QString& pem) {
    return decodeBody(bodyOf(pem, kPublicLabel), std::source_location::current());
}

QString PEM::PublicKey::derToPEM(const QByteArray& der) { return armoured(kPublicLabel, der); }

std::optional<qsizetype> PKCS8::PrivateKey::pkcs1Offset(const QByteArray& der) {
    const qsizetype n = der.size();
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(der[i]); };
    if (n < 2 || at(0) != 0x30) {
        return std::nullopt;
    }
    qsizetype i = 2;
    if (at(1) >= 0x81) {
        i = 2 + (at(1) - 0x80);
    }
    if (i >= n || at(i) != 0x02 || i + 3 >= n) {
        return std::nullopt;
    }
    if (at(i + 3) == 0x02) {
        return 0;
    }
    if (i + 18 >= n || !headerAt(der, i + 3) || at(i + 18) != 0x04) {
        return std::nullopt;
    }
    qsizetype j = i + 19;
    if (j >= n) {
        return std::nullopt;
    }
    if (at(j) >= 0x81) {
        j = j + (at(j) - 0x80);
    }
    j = j + 1;
    if (j >= n || at(j) != 0x30) {
        return std::nullopt;
    }
    return j;
}

std::optional<QByteArray> PKCS8::PrivateKey::removeHeader(const QByteArray& der) {
    const auto offset = pkcs1Offset(der);
    if (!offset) {
        return std::nullopt;
    }
    return *offset == 0 ? der : der.mid(*offset);
}

std::optional<qsizetype> PKCS8::PublicKey::pkcs1Offset(const QByteArray& der) {
    const qsizetype n = der.size();
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(der[i]); };
    if (n < 2 || at(0) != 0x30) {
        return std::nullopt;
    }
    qsizetype i = 2;
    if (at(1) >= 0x81) {
        i = 2 + (at(1) - 0x80);
    }
    if (i >= n) {
        return std::nullopt;
    }
    if (at(i) == 0x02) {
        return 0;
    }
    if (i + 15 >= n || !headerAt(der, i) || at(i + 15) != 0x03) {
        return std::nullopt;
    }
    qsizetype j = i + 16;
    if (j >= n) {
        return std::nullopt;
    }
    if (at(j) >= 0x81) {
        j = j + (at(j) - 0x80);
    }
    if (j + 1 >= n || at(j + 1) != 0x00) {
        return std::nullopt;
    }
    if (j + 2 >= n) {
        return std::nullopt;
    }
    return j + 2;
}

std::optional<QByteArray> PKCS8::PublicKey::removeHeader(const QByteArray& der) {
    const auto offset = pkcs1Offset(der);
    if (!offset) {
        return std::nullopt;
    }
    return *offset == 0 ? der : der.mid(*offset);
}

QByteArray PKCS8::PublicKey::prependHeader(const QByteArray& pkcs1) {
    const qsizetype n = pkcs1.size();
    const QByteArray bitStringLength = derLength(n + 1);
    QByteArray out;
    out.reserve(n + 32);
    out.append(char(0x30));
    out.append(derLength(n + 17 + bitStringLength.size()));
    out.append(reinterpret_cast<const char*>(kRsaHeader.data()), qsizetype(kRsaHeader.size()));
    out.append(char(0x03));
    out.append(bitStringLength);
    out.append(char(0x00));
    out.append(pkcs1);
    return out;
}

const char* SwKeyConvert::caseName(SwError error) {
    switch (error) {
    case SwError::invalidKey: return "invalidKey";
    case SwError::badPassphrase: return "badPassphrase";
    default: return "keyNotEncrypted";
    }
}

QByteArray SwKeyConvert::PrivateKey::pemToPKCS1DER(const QString& pem) {
    static constexpr std::string_view op = "pemToPKCS1DER(_:)";
    const auto here = std::source_location::current();
    QByteArray der;
    try {
        der = PEM::PrivateKey::toDER(pem);
    } catch (const PEM::SwError&) {
        failConvert(SwError::invalidKey, op, here);
    }
    auto key = PKCS8::PrivateKey::removeHeader(der);
    if (!key) {
        failConvert(SwError::invalidKey, op, here);
    }
    return *key;
}

QByteArray SwKeyConvert::PublicKey::pemToPKCS1DER(const QString& pem) {
    static constexpr std::string_view op = "pemToPKCS1DER(_:)";
    const auto here = std::source_location::current();
    QByteArray der;
    try {
        der = PEM::PublicKey::toDER(pem);
    } catch (const PEM::SwError&) {
        failConvert(SwError::invalidKey, op, here);
    }
    auto key = PKCS8::PublicKey::removeHeader(der);
    if (!key) {
        failConvert(SwError::invalidKey, op, here);
    }
    return *key;
}

QByteArray SwKeyConvert::PublicKey::pemToPKCS8DER(const QString& pem) {
    try {
        return PEM::PublicKey::toDER(pem);
    } catch (const PEM::SwError&) {
        failConvert(SwError::invalidKey, "pemToPKCS8DER(_:)", std::source_location::current());
    }
}

QString SwKeyConvert::PublicKey::pkcs1DERToPEM(const QByteArray& der) {
    return PEM::PublicKey::derToPEM(PKCS8::PublicKey::prependHeader(der));
}

QString hexEncoded(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex().toUpper()); }

std::optional<QByteArray> hexDecoded(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto trimmable = [](QChar c) { return c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char(' '); };
    while (start < end && trimmable(text[start])) {
        ++start;
    }
    while (end > start && trimmable(text[end - 1])) {
        --end;
    }
    QByteArray digits;
    for (qsizetype i = start; i < end; ++i) {
        const char16_t u = text[i].unicode();
        if (u == ' ') {
            continue;
        }
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) {
            return std::nullopt;
        }
        digits.append(char(u));
    }
    if (digits.size() % 2 != 0) {
        return std::nullopt;
    }
    return QByteArray::fromHex(digits);
}
