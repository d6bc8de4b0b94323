#include "platform/web/certificate_chain.h"

#include <QHostAddress>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace web {

namespace {

struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr toX509(const QSslCertificate& certificate) {
    const QByteArray der = certificate.toDer();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &data, der.size()));
}

}  // namespace

bool chainVerifies(const QList<QSslCertificate>& chain, const QList<QSslCertificate>& authorities,
                   const QString& host) {
    if (chain.isEmpty() || authorities.isEmpty() || host.isEmpty()) return false;
    X509Ptr leaf = toX509(chain.first());
    if (!leaf) return false;

    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    for (const QSslCertificate& authority : authorities) {
        X509Ptr cert = toX509(authority);
        if (cert) X509_STORE_add_cert(store.get(), cert.get());
    }
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> intermediates(
        sk_X509_new_null(), [](STACK_OF(X509)* stack) { sk_X509_pop_free(stack, X509_free); });
    for (int i = 1; i < chain.size(); ++i) {
        if (X509* cert = toX509(chain.at(i)).release()) sk_X509_push(intermediates.get(), cert);
    }

    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                          X509_STORE_CTX_free);
    if (!context || !X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get())) return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    const QByteArray hostBytes = host.toUtf8();
    if (QHostAddress(host).isNull()) {
        X509_VERIFY_PARAM_set1_host(param, hostBytes.constData(), static_cast<size_t>(hostBytes.size()));
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(param, hostBytes.constData());
    }
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    return X509_verify_cert(context.get()) == 1;
}

}  // namespace web
