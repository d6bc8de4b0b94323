#include "crypto/cc_rsa.h"
#include "crypto/key_convert.h"

#include "crypto_test_support.h"
#include "rsa_support.h"
#include "vectors.h"

#include <QFile>
#include <QTemporaryDir>

using EncMode = PEM::EncryptedPrivateKey::EncMode;

namespace {

template <typename E, typename F>
std::optional<E> caught(F&& call) {
    try {
        call();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

QString fileText(const QString& relative) {
    QFile file(vectors::root() + "/" + relative);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString text = QString::fromLatin1(file.readAll());
    // Some published files put an ASN.1 dump before the armour.
    return text.mid(std::max<qsizetype>(0, text.indexOf("-----BEGIN")));
}

const QByteArray& rsaPrivate() {
    static const QByteArray der = CC::RSA::generateKeyPair(1024).first;
    return der;
}

QByteArray pkcs8Of(const QByteArray& pkcs1) {
    // version 0, the RSA header, then the key in an OCTET STRING.
    QByteArray octet = QByteArray("\x04\x82", 2) + char(pkcs1.size() >> 8) + char(pkcs1.size() & 0xFF) + pkcs1;
    QByteArray body = QByteArray("\x02\x01\x00", 3) +
                      QByteArray::fromHex("300d06092a864886f70d0101010500") + octet;
    return QByteArray("\x30\x82", 2) + char(body.size() >> 8) + char(body.size() & 0xFF) + body;
}

} // namespace

TEST(PemTest, BodiesAndTheirMarkers) {
    const QString body = "AAEC";
    struct Row {
        QString text;
        std::optional<QString> body;
    };
    const Row rows[] = {
        {"-----BEGIN RSA PRIVATE KEY-----\nAAEC\n-----END RSA PRIVATE KEY-----", body},
        {"-----BEGIN PRIVATE KEY-----\nAAEC\n-----END PRIVATE KEY-----", body},
        {"-----BEGIN RSA PRIVATE KEY-----\nAAEC\n-----END RSA PRIVATE KEY-----\ntrailing words", body},
        {"-----BEGIN RSA PRIVATE KEY-----\r\nAAEC\n-----END RSA PRIVATE KEY-----", std::nullopt},
        {" -----BEGIN RSA PRIVATE KEY-----\nAAEC\n-----END RSA PRIVATE KEY-----", std::nullopt},
        {"-----begin rsa private key-----\nAAEC\n-----END RSA PRIVATE KEY-----", std::nullopt},
        {"-----BEGIN RSA PRIVATE KEY-----\nAAEC\n-----END PRIVATE KEY-----", std::nullopt},
        {"-----BEGIN PRIVATE KEY-----\nAAEC", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PEM::PrivateKey::pemBody(row.text), row.body) << row.text.toStdString();
    }
}

TEST(PemTest, ReadingFailuresPrintTheirLines) {
    struct Row {
        QString text;
        std::string step;
    };
    const Row rows[] = {
        {"-----BEGIN RSA PRIVATE KEY-----\r\nAAEC\n-----END RSA PRIVATE KEY-----", "header"},
        {"junk", "header"},
        {"-----BEGIN RSA PRIVATE KEY-----\nA=AEC\n-----END RSA PRIVATE KEY-----", "base64decode"},
        {"-----BEGIN RSA PRIVATE KEY-----\nAAE\n-----END RSA PRIVATE KEY-----", "base64decode"},
    };
    for (const Row& row : rows) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(caught<PEM::SwError>([&] { PEM::PrivateKey::toDER(row.text); }), PEM::SwError::parse(row.step));
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("[toDER(_:)] Tolkaro.PEM.SwError: parse(\"" + row.step + "\")\n"), std::string::npos)
            << printed;

        testing::internal::CaptureStdout();
        EXPECT_EQ(caught<SwKeyConvert::SwError>([&] { SwKeyConvert::PrivateKey::pemToPKCS1DER(row.text); }),
                  SwKeyConvert::SwError::invalidKey);
        const std::string both = testing::internal::GetCapturedStdout();
        const auto pemLine = both.find("Tolkaro.PEM.SwError");
        const auto convertLine = both.find("[pemToPKCS1DER(_:)] Tolkaro.SwKeyConvert.SwError: invalidKey\n");
        EXPECT_NE(pemLine, std::string::npos);
        EXPECT_NE(convertLine, std::string::npos);
        EXPECT_LT(pemLine, convertLine) << "the PEM layer's line comes first";
    }
    PEM::diagnosticLevel = 0;
    SwKeyConvert::diagnosticLevel = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(caught<SwKeyConvert::SwError>([&] { SwKeyConvert::PublicKey::pemToPKCS8DER("junk"); }),
              SwKeyConvert::SwError::invalidKey);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    PEM::diagnosticLevel = 1;
    SwKeyConvert::diagnosticLevel = 1;
}

TEST(PemTest, Base64IgnoresStrayCharactersAndWrapsAt64) {
    EXPECT_EQ(PEM::PrivateKey::toDER("-----BEGIN RSA PRIVATE KEY-----\nA A\r\nE*C\n-----END RSA PRIVATE KEY-----"),
              QByteArray("\x00\x01\x02", 3));
    const QString one = PEM::PrivateKey::derToPEM(QByteArray(48, 'x'));
    EXPECT_EQ(one.count('\n'), 2);
    const QString two = PEM::PublicKey::derToPEM(QByteArray(49, 'x'));
    const QStringList lines = two.split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1].size(), 64);
    EXPECT_EQ(lines[2].size(), 4);
    EXPECT_EQ(lines[3], "-----END PUBLIC KEY-----");
}

TEST(Pkcs8Test, PrivateKeyOffsets) {
    const QByteArray pkcs1 = rsaPrivate();
    const QByteArray wrapped = pkcs8Of(pkcs1);
    EXPECT_EQ(PKCS8::PrivateKey::removeHeader(pkcs1), pkcs1);
    EXPECT_EQ(PKCS8::PrivateKey::removeHeader(wrapped), pkcs1);
    EXPECT_EQ(PKCS8::PrivateKey::removeHeader({}), std::nullopt);
    EXPECT_EQ(PKCS8::PrivateKey::removeHeader(QByteArray("\x31\x03\x02\x01\x00", 5)), std::nullopt);
    for (int k = 0; k < 15; ++k) {
        QByteArray altered = wrapped;
        altered[7 + k] = char(altered[7 + k] ^ 0x01);
        EXPECT_FALSE(PKCS8::PrivateKey::isRSAKey(altered)) << "header byte " << k;
    }
    QByteArray longVersion = wrapped;
    longVersion.replace(4, 3, QByteArray("\x02\x02\x00\x00", 4));
    EXPECT_FALSE(PKCS8::PrivateKey::isRSAKey(longVersion));

    const QString pem = "-----BEGIN PRIVATE KEY-----\n" + QString::fromLatin1(wrapped.toBase64()) + "\n-----END PRIVATE KEY-----";
    EXPECT_EQ(PEM::PrivateKey::toDER(pem), wrapped);
    EXPECT_EQ(SwKeyConvert::PrivateKey::pemToPKCS1DER(pem), pkcs1);
    SwKeyConvert::diagnosticLevel = 0;
    const QString bad = "-----BEGIN PRIVATE KEY-----\n" + QString::fromLatin1(longVersion.toBase64()) + "\n-----END PRIVATE KEY-----";
    EXPECT_EQ(caught<SwKeyConvert::SwError>([&] { SwKeyConvert::PrivateKey::pemToPKCS1DER(bad); }),
              SwKeyConvert::SwError::invalidKey);
    SwKeyConvert::diagnosticLevel = 1;
}

TEST(Pkcs8Test, PublicKeyHeaders) {
    struct Row {
        int length;
        const char* start;
        const char* bitString;
        int total;
    };
    const Row rows[] = {{140, "30819f", "03818d00", 162}, {270, "30820122", "0382010f00", 294}, {526, "30820222", "0382020f00", 550}};
    for (const Row& row : rows) {
        const QByteArray key(row.length, '\x30');
        const QByteArray spki = PKCS8::PublicKey::prependHeader(key);
        EXPECT_EQ(spki.size(), row.total);
        EXPECT_TRUE(spki.toHex().startsWith(row.start)) << row.length;
        EXPECT_EQ(spki.toHex().indexOf(QByteArray(row.bitString)), qsizetype(strlen(row.start) + 30)) << row.length;
        EXPECT_EQ(PKCS8::PublicKey::removeHeader(spki), key);
    }
    const QByteArray publicKey = CC::RSA::generateKeyPair(1024).second;
    EXPECT_EQ(SwKeyConvert::PublicKey::pemToPKCS1DER(SwKeyConvert::PublicKey::pkcs1DERToPEM(publicKey)), publicKey);
    EXPECT_EQ(PKCS8::PublicKey::removeHeader(publicKey), publicKey);

    QByteArray spki = PKCS8::PublicKey::prependHeader(publicKey);
    QByteArray unusedBits = spki;
    unusedBits[spki.indexOf(QByteArray::fromHex("0500")) + 2 + 3] = 0x01; // 03 81 8d [00]
    EXPECT_FALSE(PKCS8::PublicKey::isRSAKey(unusedBits));
    EXPECT_FALSE(PKCS8::PublicKey::isRSAKey(spki.left(spki.indexOf(QByteArray::fromHex("0500")) + 2 + 4)));
}

TEST(Pkcs8Test, PublishedPkcs8KeysConvert) {
    REQUIRE_VECTORS();
    const QString privatePem = fileText("asymmetric/PKCS8/unenc-rsa-pkcs8.pem");
    const QString publicPem = fileText("asymmetric/PKCS8/unenc-rsa-pkcs8.pub.pem");
    const QByteArray pkcs1 = SwKeyConvert::PrivateKey::pemToPKCS1DER(privatePem);
    const QByteArray publicKey = SwKeyConvert::PublicKey::pemToPKCS1DER(publicPem);
    EXPECT_EQ(CC::RSA::getPublicKeyFromPrivateKey(pkcs1), publicKey);
    EXPECT_EQ(SwKeyConvert::PublicKey::pkcs1DERToPEM(publicKey).trimmed(), publicPem.trimmed());
    const QByteArray sealed = CC::RSA::encrypt("hi", publicKey, {}, CC::RSA::AsymmetricPadding::oaep, CC::DigestAlgorithm::sha1);
    EXPECT_EQ(CC::RSA::decrypt(sealed, pkcs1, {}, CC::RSA::AsymmetricPadding::oaep, CC::DigestAlgorithm::sha1), "hi");
}

TEST(EncryptedPemTest, RoundTripsAndFreshIvs) {
    const QString plain = SwKeyConvert::PrivateKey::pkcs1DERToPEM(rsaPrivate());
    for (EncMode mode : {EncMode::aes128CBC, EncMode::aes256CBC}) {
        for (const QString& passphrase : {QString("correct horse"), QString(), QString("密码")}) {
            const QString a = SwKeyConvert::PrivateKey::encryptPEM(plain, passphrase, mode);
            const QString b = SwKeyConvert::PrivateKey::encryptPEM(plain, passphrase, mode);
            EXPECT_NE(a, b);
            EXPECT_EQ(SwKeyConvert::PrivateKey::decryptPEM(a, passphrase), plain);
            EXPECT_EQ(SwKeyConvert::PrivateKey::decryptPEM(b, passphrase), plain);
        }
    }
    const QByteArray iv = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
    EXPECT_EQ(PEM::EncryptedPrivateKey::deriveKey({}, iv, EncMode::aes128CBC),
              CC::computeDigest(iv.left(8), CC::DigestAlgorithm::md5));
    EXPECT_EQ(PEM::EncryptedPrivateKey::deriveKey("pw", iv, EncMode::aes256CBC).size(), 32);
}

TEST(EncryptedPemTest, SizesOfTheCiphertext) {
    for (auto [der, sealed] : {std::pair{1190, 1200}, std::pair{1200, 1216}}) {
        QByteArray key(der, 'k');
        key[0] = 0x30;
        const QString pem = PEM::EncryptedPrivateKey::derToPEM(key, "pw", EncMode::aes128CBC);
        const QString body = *PEM::PrivateKey::pemBody(pem);
        const QString base64 = body.mid(77).trimmed();
        EXPECT_EQ(QByteArray::fromBase64(base64.toLatin1()).size(), sealed);
        if (der == 1190) {
            EXPECT_EQ(base64.count('\n') + 1, 25);
            EXPECT_EQ(QString(base64).remove('\n').size(), 1600);
        }
    }
}

TEST(EncryptedPemTest, ReadingFailures) {
    const QString plain = SwKeyConvert::PrivateKey::pkcs1DERToPEM(rsaPrivate());
    const QString sealed = SwKeyConvert::PrivateKey::encryptPEM(plain, "right", EncMode::aes128CBC);
    const QString ivText = sealed.mid(32 + 45, 32);
    auto withIv = [&](const QString& iv) { return QString(sealed).replace(32 + 45, 32, iv); };
    const QString notRsa = PEM::EncryptedPrivateKey::derToPEM("just some bytes", "right", EncMode::aes256CBC);
    using Kind = PEM::SwError::Kind;
    struct Row {
        QString text;
        QString passphrase;
        PEM::SwError pemError;
        SwKeyConvert::SwError convertError;
    };
    const Row rows[] = {
        {sealed, "wrong", {Kind::badPassphrase, {}}, SwKeyConvert::SwError::badPassphrase},
        {notRsa, "right", {Kind::badPassphrase, {}}, SwKeyConvert::SwError::badPassphrase},
        {plain, "right", {Kind::keyNotEncrypted, {}}, SwKeyConvert::SwError::keyNotEncrypted},
        {QString(sealed).replace("ENCRYPTED\nDEK", "ENCRYPTED\r\nDEK"), "right", {Kind::keyNotEncrypted, {}},
         SwKeyConvert::SwError::keyNotEncrypted},
        {"no markers", "right", PEM::SwError::parse("header"), SwKeyConvert::SwError::invalidKey},
        {withIv(QString(ivText).replace(5, 1, "g")), "right", PEM::SwError::parse("iv"), SwKeyConvert::SwError::invalidKey},
        {withIv(QString(ivText).replace(5, 1, "<")), "right", PEM::SwError::parse("iv"), SwKeyConvert::SwError::invalidKey},
        {withIv("<" + ivText.mid(2) + ">"), "right", {Kind::badPassphrase, {}}, SwKeyConvert::SwError::badPassphrase},
        {withIv("  " + ivText.mid(0, 8) + QString(22, ' ')), "right", PEM::SwError::parse("iv"),
         SwKeyConvert::SwError::invalidKey},
        {sealed.left(32 + 60) + "\n-----END RSA PRIVATE KEY-----", "right", PEM::SwError::parse("iv"),
         SwKeyConvert::SwError::invalidKey},
        {QString(sealed).insert(32 + 80, "%="), "right", PEM::SwError::parse("base64decode"),
         SwKeyConvert::SwError::invalidKey},
    };
    for (const Row& row : rows) {
        const std::string label = row.pemError.printed() + " " + row.text.left(120).toStdString();
        testing::internal::CaptureStdout();
        EXPECT_EQ(caught<PEM::SwError>([&] { PEM::EncryptedPrivateKey::toDER(row.text, row.passphrase); }), row.pemError)
            << label;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("[toDER(_:passphrase:)] Tolkaro.PEM.SwError: " + row.pemError.printed() + "\n"),
                  std::string::npos)
            << label;
        EXPECT_EQ(printed.find(row.passphrase.toStdString() + "\n"), std::string::npos) << "no passphrase in lines";
        testing::internal::CaptureStdout();
        EXPECT_EQ(caught<SwKeyConvert::SwError>([&] { SwKeyConvert::PrivateKey::decryptPEM(row.text, row.passphrase); }),
                  row.convertError)
            << label;
        EXPECT_NE(testing::internal::GetCapturedStdout().find(std::string("[decryptPEM(_:passphrase:)] Tolkaro.SwKeyConvert.SwError: ") +
                                                               SwKeyConvert::caseName(row.convertError)),
                  std::string::npos);
    }
    EXPECT_EQ(SwKeyConvert::PrivateKey::decryptPEM(withIv(ivText.toLower()), "right"), plain);
    const QString infoArmour = QString(sealed).replace("RSA PRIVATE KEY", "PRIVATE KEY");
    EXPECT_EQ(SwKeyConvert::PrivateKey::decryptPEM(infoArmour, "right"), plain);
    EXPECT_EQ(hexDecoded("< 0a0B >"), QByteArray("\x0a\x0b", 2));
    EXPECT_EQ(hexDecoded("abc"), std::nullopt);
    EXPECT_EQ(hexEncoded(QByteArray("\x0a\xff", 2)), "0AFF");
}

TEST(EncryptedPemTest, PublishedKeyAndTheOpensslCommand) {
    REQUIRE_VECTORS();
    const QString published = fileText("asymmetric/Traditional_OpenSSL_Serialization/testrsa-encrypted.pem");
    const QString opened = SwKeyConvert::PrivateKey::decryptPEM(published, "password");
    const QString clear = fileText("asymmetric/Traditional_OpenSSL_Serialization/testrsa.pem");
    EXPECT_EQ(SwKeyConvert::PrivateKey::pemToPKCS1DER(opened), SwKeyConvert::PrivateKey::pemToPKCS1DER(clear));

    if (rsa_support::runOpenssl({"version"}) != 0) {
        GTEST_SKIP() << "the openssl command is not installed";
    }
    QTemporaryDir dir;
    const QString plainPem = SwKeyConvert::PrivateKey::pkcs1DERToPEM(rsaPrivate());
    for (const char* cipher : {"-aes128", "-aes256"}) {
        // Theirs, read here.
        QFile input(dir.filePath("plain.pem"));
        ASSERT_TRUE(input.open(QIODevice::WriteOnly));
        input.write(plainPem.toLatin1() + "\n");
        input.close();
        QByteArray theirs;
        ASSERT_EQ(rsa_support::runOpenssl({"rsa", "-in", input.fileName(), "-traditional", cipher, "-passout", "pass:s3cret"},
                                          &theirs),
                  0);
        EXPECT_EQ(SwKeyConvert::PrivateKey::decryptPEM(QString::fromLatin1(theirs), "s3cret"), plainPem) << cipher;
        // Ours, read there.
        const QString ours = SwKeyConvert::PrivateKey::encryptPEM(
            plainPem, "s3cret", std::string(cipher) == "-aes128" ? EncMode::aes128CBC : EncMode::aes256CBC);
        QFile sealed(dir.filePath("sealed.pem"));
        ASSERT_TRUE(sealed.open(QIODevice::WriteOnly));
        sealed.write(ours.toLatin1() + "\n");
        sealed.close();
        QByteArray decrypted;
        ASSERT_EQ(rsa_support::runOpenssl({"rsa", "-in", sealed.fileName(), "-passin", "pass:s3cret", "-traditional"},
                                          &decrypted),
                  0);
        EXPECT_EQ(QString::fromLatin1(decrypted).trimmed(), plainPem) << cipher;
    }
}
