#include "common/string_encodings.h"

#include <QList>
#include <QStringDecoder>
#include <openssl/evp.h>

namespace {

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

std::optional<QByteArray> decodeBase64(const QByteArray& encoded, bool ignoreUnknown) {
    QByteArray kept;
    kept.reserve(encoded.size());
    for (const char c : encoded) {
        if (isBase64Character(c)) {
            kept.append(c);
        } else if (!ignoreUnknown) {
            return std::nullopt;
        }
    }
    if (kept.size() % 4 != 0) {
        return std::nullopt;
    }
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(kept, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return *result;
}

std::optional<QString> decodeStrictly(const QByteArray& bytes, QStringConverter::Encoding encoding) {
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

}  // namespace

QByteArray base64EncodedData(const QString& text, Base64EncodingOptions options) {
    const QByteArray encoded = text.toUtf8().toBase64();
    qsizetype lineLength = 0;
    if (options & Base64EncodingOption::LineLength64Characters) {
        lineLength = 64;
    } else if (options & Base64EncodingOption::LineLength76Characters) {
        lineLength = 76;
    }
    if (lineLength == 0 || encoded.size() <= lineLength) {
        return encoded;
    }
    QByteArray lineEnd;
    if (options & Base64EncodingOption::EndLineWithCarriageReturn) lineEnd += '\r';
    if (options & Base64EncodingOption::EndLineWithLineFeed) lineEnd += '\n';
    if (lineEnd.isEmpty()) lineEnd = "\r\n";
    QByteArray wrapped;
    for (qsizetype start = 0; start < encoded.size(); start += lineLength) {
        if (start > 0) {
            wrapped += lineEnd;
        }
        wrapped += encoded.mid(start, lineLength);
    }
    return wrapped;
}

QString base64Encoded(const QString& text, Base64EncodingOptions options) {
    return QString::fromLatin1(base64EncodedData(text, options));
}

std::optional<QString> base64Decoded(const QString& text, QStringConverter::Encoding encoding) {
    const std::optional<QByteArray> bytes = decodeBase64(text.toUtf8(), true);
    if (!bytes) {
        return std::nullopt;
    }
    return decodeStrictly(*bytes, encoding);
}

std::optional<QByteArray> base64DecodedData(const QString& text, Base64DecodingOptions options) {
    return decodeBase64(text.toUtf8(), options.testFlag(Base64DecodingOption::IgnoreUnknownCharacters));
}

QString urlQueryAllowedCharacters() {
    return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                          "!$&'()*+,-./:;=?@_~");
}

QString urlEncoded(const QString& text, const QString& allowedCharacters) {
    if (!text.isValidUtf16()) {
        return text;
    }
    QString encoded;
    for (const char32_t c : text.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        if (allowedCharacters.contains(character)) {
            encoded += character;
            continue;
        }
        for (const char byte : character.toUtf8()) {
            encoded += QStringLiteral("%%1").arg(static_cast<uchar>(byte), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return encoded;
}

QString urlDecoded(const QString& text) {
    QByteArray bytes;
    const QByteArray source = text.toUtf8();
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source[i] != '%') {
            bytes += source[i];
            continue;
        }
        if (i + 2 >= source.size()) {
            return text;
        }
        const int high = hexValue(QLatin1Char(source[i + 1]));
        const int low = hexValue(QLatin1Char(source[i + 2]));
        if (high < 0 || low < 0) {
            return text;
        }
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decodeStrictly(bytes, QStringConverter::Utf8).value_or(text);
}

QString md5(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_md5(),
                   nullptr) != 1) {
        return {};
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

std::optional<QString> unicodeString(const QString& text) {
    QString ascii;
    for (const QChar unit : text) {
        const char16_t u = unit.unicode();
        if (u == '\\') {
            ascii += QLatin1String("\\\\");
        } else if (u < 0x80) {
            ascii += unit;
        } else if (u <= 0xFF) {
            ascii += QStringLiteral("\\%1").arg(static_cast<uint>(u), 3, 8, QLatin1Char('0'));
        } else {
            ascii += QStringLiteral("\\u%1").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0'));
        }
    }
    return ascii;
}

std::optional<QString> deUnicodeString(const QString& text) {
    QString decoded;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0x80) {
            return std::nullopt;
        }
        if (u != '\\') {
            decoded += text[i];
            continue;
        }
        if (i + 1 >= text.size()) {
            return std::nullopt;
        }
        const QChar next = text[i + 1];
        if (next == QLatin1Char('\\')) {
            decoded += next;
            i += 1;
        } else if (next == QLatin1Char('u') && i + 5 < text.size()) {
            int value = 0;
            for (qsizetype k = i + 2; k < i + 6; ++k) {
                const int digit = hexValue(text[k]);
                if (digit < 0) {
                    return std::nullopt;
                }
                value = value * 16 + digit;
            }
            decoded += QChar(static_cast<char16_t>(value));
            i += 5;
        } else if (i + 3 < text.size()) {
            int value = 0;
            for (qsizetype k = i + 1; k < i + 4; ++k) {
                const char16_t digit = text[k].unicode();
                if (digit < '0' || digit > '7') {
                    return std::nullopt;
                }
                value = value * 8 + (digit - '0');
            }
            if (value > 0xFF) {
                return std::nullopt;
            }
            decoded += QChar(static_cast<char16_t>(value));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return decoded;
}
