#include <gtest/gtest.h>

#include "common/string_encodings.h"

TEST(StringEncodings, Base64) {
    EXPECT_EQ(base64Encoded("中文 text"), QStringLiteral("5Lit5paHIHRleHQ="));
    EXPECT_EQ(base64EncodedData(""), QByteArray());
    const QString long80 = QString(60, QLatin1Char('a'));  // 80 Base64 characters
    const struct {
        Base64EncodingOptions options;
        const char* lineEnd;
        int lineLength;
    } wrapping[] = {
        {Base64EncodingOption::LineLength64Characters, "\r\n", 64},
        {Base64EncodingOption::LineLength76Characters | Base64EncodingOption::EndLineWithLineFeed, "\n", 76},
        {Base64EncodingOption::LineLength64Characters | Base64EncodingOption::EndLineWithCarriageReturn, "\r", 64},
    };
    for (const auto& w : wrapping) {
        const QByteArray wrapped = base64EncodedData(long80, w.options);
        EXPECT_EQ(wrapped.indexOf(w.lineEnd), w.lineLength);
        EXPECT_EQ(QByteArray(wrapped).replace(w.lineEnd, ""), long80.toUtf8().toBase64());
    }

    const struct {
        const char* text;
        std::optional<QString> decoded;
    } decodings[] = {
        {"5Lit5paHIHRleHQ=", QStringLiteral("中文 text")},
        {"5Lit5paH\nIHRleHQ=", QStringLiteral("中文 text")},
        {"aG*k=", QStringLiteral("hi")},  // characters outside the alphabet are skipped
        {"aGk", std::nullopt},            // unpadded
        {"a=Gk", std::nullopt},           // padding inside
        {"//79", std::nullopt},         // bytes that are not UTF-8
        {"", QString()},
    };
    for (const auto& d : decodings) {
        EXPECT_EQ(base64Decoded(d.text), d.decoded) << d.text;
    }
    EXPECT_FALSE(base64DecodedData("aGk=\n").has_value());
    EXPECT_EQ(base64DecodedData("aGk=\n", Base64DecodingOption::IgnoreUnknownCharacters), QByteArray("hi"));
    EXPECT_FALSE(base64DecodedData("aGk").has_value());
}

TEST(StringEncodings, PercentEncoding) {
    EXPECT_EQ(urlEncoded("a b&c=中"), QStringLiteral("a%20b&c=%E4%B8%AD"));
    EXPECT_EQ(urlEncoded("a/b", "ab"), QStringLiteral("a%2Fb"));
    const QString loneSurrogate(QChar(0xD800));
    EXPECT_EQ(urlEncoded(loneSurrogate), loneSurrogate);

    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"a%20b%E4%B8%AD", "a b中"}, {"100%", "100%"}, {"%zz", "%zz"}, {"%FF", "%FF"}, {"plain", "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(urlDecoded(QString::fromUtf8(c.text)), QString::fromUtf8(c.decoded)) << c.text;
    }
}

TEST(StringEncodings, Md5) {
    EXPECT_EQ(md5(""), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(md5("The quick brown fox jumps over the lazy dog"),
              QStringLiteral("9e107d9d372bb6826bd81d3542a419d6"));
    EXPECT_EQ(md5("中文").size(), 32);
}

TEST(StringEncodings, NonLossyAscii) {
    const struct {
        const char* text;
        const char* ascii;
    } cases[] = {
        {"abc", "abc"},
        {"中", "\\u4e2d"},
        {"é", "\\351"},
        {"😀", "\\ud83d\\ude00"},
        {"a\\b", "a\\\\b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicodeString(QString::fromUtf8(c.text)), QString::fromUtf8(c.ascii)) << c.text;
        EXPECT_EQ(deUnicodeString(QString::fromUtf8(c.ascii)), QString::fromUtf8(c.text)) << c.ascii;
    }
    EXPECT_EQ(deUnicodeString("\\U4E2D"), std::nullopt) << "upper-case U is not an escape";
    EXPECT_EQ(deUnicodeString("\\u4E2D"), QStringLiteral("中"));
    EXPECT_EQ(deUnicodeString("中"), std::nullopt);
    EXPECT_EQ(deUnicodeString("\\u12"), std::nullopt);
    EXPECT_EQ(deUnicodeString("end\\"), std::nullopt);
    EXPECT_EQ(deUnicodeString("\\q"), std::nullopt);
}
