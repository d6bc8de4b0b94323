#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <string>
#include <vector>

// RSA keys for tests, built from published components with OpenSSL.
namespace rsa_support {

// PKCS#1 DER of a public key (n, e) or of a private key (all eight values).
QByteArray publicDer(const QByteArray& n, const QByteArray& e);
QByteArray privateDer(const QByteArray& n, const QByteArray& e, const QByteArray& d, const QByteArray& p,
                      const QByteArray& q, const QByteArray& dp, const QByteArray& dq, const QByteArray& qinv);
// PKCS#1 DER of the private key held by a PKCS#8 DER.
QByteArray privateDerFromPkcs8(const QByteArray& pkcs8);

// The RSA Laboratories text vectors (pss-vect.txt, oaep-vect.txt): per key
// its components by label ("Modulus", "Exponent", "Private exponent", "Prime 1",
// …) and its cases ("Message to be signed", "Salt", "Signature", …).
struct KeyBlock {
    std::map<std::string, QByteArray> key;
    std::vector<std::map<std::string, QByteArray>> cases;
    QByteArray privateKeyDer() const;
    QByteArray publicKeyDer() const;
};
std::vector<KeyBlock> loadPkcs1Vectors(const QString& relativePath);

// Runs the openssl command; returns its exit code, standard output in out.
int runOpenssl(const QStringList& arguments, QByteArray* out = nullptr, const QByteArray& input = {});

} // namespace rsa_support
