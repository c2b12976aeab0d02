/*
 * Builds the OpenSSL trust side from two X509 stores, both owned by an OpenSslTrustStore. One
 * store holds the system's authorities plus the extra PEM, and each connection's SSL_CTX gets it
 * with a reference of its own. The other holds the extra PEM alone and serves
 * verifiedByExtraAuthorities. countCertificates runs the same PEM reader with no store.
 */
#include "network/TrustStore.h"

#include "platform/FileSystem.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace network {

namespace {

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
    // Frees each certificate pushed onto the stack, then the stack, so the stack owns the parsed
    // intermediates.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using Store = std::unique_ptr<X509_STORE, StoreDeleter>;

// Adds every certificate of `pem` to `store` (when given); returns how many there were.
int addCertificates(X509_STORE* store, const std::string& pem)
{
    if (pem.empty())
        return 0;
    int count = 0;
    // A read-only BIO over the string's bytes; the string outlives it, since the BIO is freed
    // before returning.
    BIO* input = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    // The loop ends at the first read that fails, so certificates after a block that does not
    // parse are neither added nor counted.
    while (X509* certificate = PEM_read_bio_X509(input, nullptr, nullptr, nullptr)) {
        if (store)
            X509_STORE_add_cert(store, certificate);
        // The store holds its own reference, so ours is freed here; a certificate the store
        // refuses still counts.
        X509_free(certificate);
        ++count;
    }
    BIO_free(input);
    ERR_clear_error(); // the end of the text is reported as an error
    return count;
}

X509* fromDer(const std::string& der)
{
    const auto* data = reinterpret_cast<const unsigned char*>(der.data());
    return d2i_X509(nullptr, &data, static_cast<long>(der.size()));
}

class OpenSslTrustStore : public TrustStore
{
public:
    OpenSslTrustStore(Store all, Store extra, int extraCount)
        : m_all(std::move(all)), m_extra(std::move(extra)), m_extraCount(extraCount)
    {
    }

    int extraAuthorities() const override { return m_extraCount; }

    bool attach(void* tlsContext) const override
    {
        // The extra reference is the one the SSL_CTX frees when it goes; m_all keeps its own for
        // this object and for later connections.
        if (!X509_STORE_up_ref(m_all.get()))
            return false;
        SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(tlsContext), m_all.get()); // takes the reference
        return true;
    }

    bool verifiedByExtraAuthorities(const std::vector<std::string>& derChain,
                                    const std::string& host) const override
    {
        if (derChain.empty() || host.empty() || m_extraCount == 0)
            return false;
        std::unique_ptr<X509, CertificateDeleter> leaf(fromDer(derChain.front()));
        std::unique_ptr<STACK_OF(X509), StackDeleter> intermediates(sk_X509_new_null());
        if (!leaf || !intermediates)
            return false;
        // Intermediates that do not parse are left out rather than failing at once; the
        // verification then decides without them.
        for (size_t i = 1; i < derChain.size(); ++i) {
            if (X509* certificate = fromDer(derChain[i]))
                sk_X509_push(intermediates.get(), certificate);
        }
        std::unique_ptr<X509_STORE_CTX, ContextDeleter> context(X509_STORE_CTX_new());
        if (!context ||
            X509_STORE_CTX_init(context.get(), m_extra.get(), leaf.get(), intermediates.get()) != 1)
            return false;
        X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
        X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_SSL_SERVER);
        // An address is matched against the certificate's IP entries, a name against its DNS
        // entries (the host of an IPv6 URL comes without brackets).
        const bool matcherSet = X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) == 1 ||
                                X509_VERIFY_PARAM_set1_host(parameters, host.data(), host.size()) == 1;
        const bool verified = matcherSet && X509_verify_cert(context.get()) == 1;
        // OpenSSL's error queue is per thread; clearing it keeps this check's failures out of
        // later calls.
        ERR_clear_error();
        return verified;
    }

private:
    Store m_all;
    Store m_extra;
    int m_extraCount;
};

} // namespace

std::unique_ptr<TrustStore> TrustStore::make(const std::string& bundleFile, const std::string& bundleFolder,
                                             const std::string& extraPem)
{
    Store all(X509_STORE_new());
    Store extra(X509_STORE_new());
    if (!all || !extra)
        return nullptr;
    if (!bundleFile.empty())
        X509_STORE_load_locations(all.get(), bundleFile.c_str(), nullptr);
    if (!bundleFolder.empty())
        X509_STORE_load_locations(all.get(), nullptr, bundleFolder.c_str());
    // OpenSSL's default locations are used only when libcurl named neither file nor folder; load
    // failures are not checked.
    if (bundleFile.empty() && bundleFolder.empty())
        X509_STORE_set_default_paths(all.get());
    addCertificates(all.get(), extraPem);
    const int extraCount = addCertificates(extra.get(), extraPem);
    // As libcurl sets up a store it fills itself: issuers from the store first, and an extra
    // intermediate authority ends a chain.
    X509_STORE_set_flags(all.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    ERR_clear_error(); // a missing folder: nothing to report
    return std::make_unique<OpenSslTrustStore>(std::move(all), std::move(extra), extraCount);
}

int TrustStore::countCertificates(const std::string& pem)
{
    return addCertificates(nullptr, pem);
}

std::string TrustStore::systemAuthoritiesPem(const std::string& bundleFile)
{
    std::string pem;
    if (!bundleFile.empty())
        platform::readWholeFile(bundleFile, pem);
    return pem;
}

} // namespace network
