#pragma once

// Encodings of text: Base64, percent-encoding, the MD5 digest and the
// non-lossy ASCII form ("\u4e2d" escapes) used for emoji and Chinese text.

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QStringConverter>
#include <optional>

enum class Base64EncodingOption {
    LineLength64Characters = 0x1,
    LineLength76Characters = 0x2,
    EndLineWithCarriageReturn = 0x10,
    EndLineWithLineFeed = 0x20,
};
Q_DECLARE_FLAGS(Base64EncodingOptions, Base64EncodingOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(Base64EncodingOptions)

enum class Base64DecodingOption {
    IgnoreUnknownCharacters = 0x1,
};
Q_DECLARE_FLAGS(Base64DecodingOptions, Base64DecodingOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(Base64DecodingOptions)

// Base64 of the UTF-8 bytes. With a line length, lines are broken by CR LF
// unless only one of the two end-of-line options is given.
QString base64Encoded(const QString& text, Base64EncodingOptions options = {});
QByteArray base64EncodedData(const QString& text, Base64EncodingOptions options = {});
// Decodes skipping characters outside the Base64 alphabet and reads the bytes
// in the encoding; nothing when decoding or reading fails.
std::optional<QString> base64Decoded(const QString& text,
                                     QStringConverter::Encoding encoding = QStringConverter::Utf8);
// Nothing when the text is not Base64 (padding included) under the options.
std::optional<QByteArray> base64DecodedData(const QString& text, Base64DecodingOptions options = {});

// The characters that a URL query leaves as they are.
QString urlQueryAllowedCharacters();
// Every character outside the allowed set percent-encoded as UTF-8 bytes
// (%XX); the text itself when it cannot be encoded (a lone surrogate).
QString urlEncoded(const QString& text, const QString& allowedCharacters = urlQueryAllowedCharacters());
// Percent escapes decoded; the text itself for an invalid escape or bytes
// that are not UTF-8.
QString urlDecoded(const QString& text);

// MD5 of the UTF-8 bytes: 32 lower-case hexadecimal digits.
QString md5(const QString& text);

// Non-lossy ASCII: "\" as "\\", U+0080…U+00FF as three octal digits
// ("\351"), anything above as "\u" and four hexadecimal digits per UTF-16
// unit ("\u4e2d", "\ud83d\ude00").
std::optional<QString> unicodeString(const QString& text);
// The reverse; nothing for non-ASCII text or a malformed escape.
std::optional<QString> deUnicodeString(const QString& text);
