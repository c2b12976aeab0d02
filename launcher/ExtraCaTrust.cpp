/*
 * Verifies a server's certificate chain with OpenSSL against only the CA certificates in a given
 * PEM file. The Qt certificates are converted to OpenSSL objects, each held by a unique_ptr with a
 * matching deleter, then checked for server use and for the given host name or IP address. Any
 * failure along the way gives false.
 */
#include "launcher/ExtraCaTrust.h"

#include <QHostAddress>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

// These deleters let unique_ptr free every OpenSSL object on each early return below. StackDeleter
// frees the certificates pushed into the stack as well as the stack itself.
struct StoreDeleter
{
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct ContextDeleter
{
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct CertificateDeleter
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct StackDeleter
{
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

// Round trip through DER encoding. Returns null when parsing fails, and the caller owns the
// result.
X509* toX509(const QSslCertificate& certificate)
{
    const QByteArray der = certificate.toDer();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(der.constData());
    return d2i_X509(nullptr, &data, der.size());
}

} // namespace

bool verifiedByExtraCa(const QList<QSslCertificate>& chain, const QString& host, const QString& caFile)
{
    // Without a chain, a CA file or a host there is nothing to vouch with, so the answer is false.
    if (chain.isEmpty() || caFile.isEmpty() || host.isEmpty())
        return false;
    std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
    // The store is new and only this file is loaded into it, so the system's default authorities
    // play no part in the check.
    if (!store || X509_STORE_load_locations(store.get(), caFile.toLocal8Bit().constData(), nullptr) != 1)
        return false;

    std::unique_ptr<X509, CertificateDeleter> leaf(toX509(chain.first()));
    std::unique_ptr<STACK_OF(X509), StackDeleter> intermediates(sk_X509_new_null());
    if (!leaf || !intermediates)
        return false;
    // Index 0 is the leaf, so the rest are intermediates. A certificate that fails to convert is
    // skipped; verification then fails only if that link was needed.
    for (int i = 1; i < chain.size(); ++i) {
        if (X509* certificate = toX509(chain.at(i)))
            sk_X509_push(intermediates.get(), certificate);
    }

    std::unique_ptr<X509_STORE_CTX, ContextDeleter> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1)
        return false;
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_SSL_SERVER);
    // An address is matched against the certificate's IP entries, a name against its DNS
    // entries (the URL's host of an IPv6 address comes without brackets).
    const QByteArray hostName = host.toUtf8();
    // A string that does not parse as an address is treated as a DNS name, passed with its
    // explicit byte length.
    const bool matcherSet = QHostAddress(host).isNull()
                                ? X509_VERIFY_PARAM_set1_host(parameters, hostName.constData(),
                                                              static_cast<size_t>(hostName.size())) == 1
                                : X509_VERIFY_PARAM_set1_ip_asc(parameters, hostName.constData()) == 1;
    if (!matcherSet)
        return false;
    // Only a return of 1 means the chain verified; 0 and negative error results both give false.
    return X509_verify_cert(context.get()) == 1;
}
