#include "rsa_support.h"

#include "vectors.h"

#include <QFile>
#include <QProcess>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

namespace rsa_support {
namespace {

QByteArray keyDer(const std::vector<std::pair<const char*, QByteArray>>& parts, bool isPrivate) {
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    std::vector<BIGNUM*> numbers;
    for (const auto& [name, value] : parts) {
        BIGNUM* number = BN_bin2bn(reinterpret_cast<const unsigned char*>(value.constData()), int(value.size()), nullptr);
        numbers.push_back(number);
        OSSL_PARAM_BLD_push_BN(builder, name, number);
    }
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    QByteArray der;
    if (EVP_PKEY_fromdata_init(context) == 1 &&
        EVP_PKEY_fromdata(context, &key, isPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) == 1) {
        unsigned char* bytes = nullptr;
        const int length = isPrivate ? i2d_PrivateKey(key, &bytes) : i2d_PublicKey(key, &bytes);
        if (length > 0) {
            der = QByteArray(reinterpret_cast<const char*>(bytes), length);
        }
        OPENSSL_free(bytes);
    }
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    for (BIGNUM* number : numbers) {
        BN_free(number);
    }
    return der;
}

std::string trimmedLabel(const QByteArray& line) {
    QByteArray label = line.mid(1).trimmed();
    if (label.endsWith(':')) {
        label.chop(1);
    }
    return label.trimmed().toStdString();
}

} // namespace

QByteArray publicDer(const QByteArray& n, const QByteArray& e) {
    return keyDer({{OSSL_PKEY_PARAM_RSA_N, n}, {OSSL_PKEY_PARAM_RSA_E, e}}, false);
}

QByteArray privateDer(const QByteArray& n, const QByteArray& e, const QByteArray& d, const QByteArray& p,
                      const QByteArray& q, const QByteArray& dp, const QByteArray& dq, const QByteArray& qinv) {
    return keyDer({{OSSL_PKEY_PARAM_RSA_N, n},
                   {OSSL_PKEY_PARAM_RSA_E, e},
                   {OSSL_PKEY_PARAM_RSA_D, d},
                   {OSSL_PKEY_PARAM_RSA_FACTOR1, p},
                   {OSSL_PKEY_PARAM_RSA_FACTOR2, q},
                   {OSSL_PKEY_PARAM_RSA_EXPONENT1, dp},
                   {OSSL_PKEY_PARAM_RSA_EXPONENT2, dq},
                   {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv}},
                  true);
}

QByteArray privateDerFromPkcs8(const QByteArray& pkcs8) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(pkcs8.constData());
    EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &cursor, long(pkcs8.size()));
    QByteArray der;
    unsigned char* bytes = nullptr;
    const int length = key ? i2d_PrivateKey(key, &bytes) : 0;
    if (length > 0) {
        der = QByteArray(reinterpret_cast<const char*>(bytes), length);
    }
    OPENSSL_free(bytes);
    EVP_PKEY_free(key);
    return der;
}

QByteArray KeyBlock::privateKeyDer() const {
    return privateDer(key.at("Modulus"), key.at("Public exponent"), key.at("Private exponent"), key.at("Prime 1"),
                      key.at("Prime 2"), key.at("Prime exponent 1"), key.at("Prime exponent 2"),
                      key.at("Coefficient"));
}

QByteArray KeyBlock::publicKeyDer() const { return publicDer(key.at("Modulus"), key.at("Public exponent")); }

std::vector<KeyBlock> loadPkcs1Vectors(const QString& relativePath) {
    QFile file(vectors::root() + "/" + relativePath);
    std::vector<KeyBlock> blocks;
    if (!file.open(QIODevice::ReadOnly)) {
        return blocks;
    }
    bool inPrivate = false;
    bool inCase = false;
    QByteArray* target = nullptr;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("# Example")) {
            blocks.emplace_back();
            inPrivate = inCase = false;
            target = nullptr;
        } else if (blocks.empty()) {
            continue;
        } else if (line.startsWith("# Private key")) {
            inPrivate = true;
            target = nullptr;
        } else if (line.startsWith("# PSS Example") || line.startsWith("# OAEP Example") ||
                   line.startsWith("# RSAES-OAEP Encryption Example") || line.startsWith("# PKCS#1 v1.5 Signature Example") ||
                   line.startsWith("# PKCS#1 v1.5 Encryption Example")) {
            blocks.back().cases.emplace_back();
            inCase = true;
            target = nullptr;
        } else if (line.startsWith("#") && line.endsWith(":")) {
            std::string label = trimmedLabel(line);
            if (inCase) {
                target = &blocks.back().cases.back()[label];
            } else {
                if (label == "Exponent") {
                    label = inPrivate ? "Private exponent" : "Public exponent";
                }
                target = &blocks.back().key[label];
                target->clear();
            }
        } else if (line.startsWith("#") || line.startsWith("=")) {
            target = nullptr;
        } else if (target != nullptr && !line.isEmpty()) {
            *target += QByteArray::fromHex(line);
        }
    }
    return blocks;
}

int runOpenssl(const QStringList& arguments, QByteArray* out, const QByteArray& input) {
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(10000)) {
        return -1;
    }
    if (!input.isEmpty()) {
        process.write(input);
    }
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (out) {
        *out = process.readAllStandardOutput();
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace rsa_support
