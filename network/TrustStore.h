// The TLS back end's side of the trust policy: a store of authorities built once and handed to
// each connection, and the check of a chain against the extra authorities. One source per back
// end implements it (OpenSSL here; Schannel builds it from the system's store on Windows).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace network {

class TrustStore
{
public:
    virtual ~TrustStore() = default;

    // The system's authorities (libcurl's bundle file and folder, either may be empty) plus those
    // of `extraPem`. Null when the back end cannot hand a store of ours to a connection.
    static std::unique_ptr<TrustStore> make(const std::string& bundleFile, const std::string& bundleFolder,
                                            const std::string& extraPem);
    // Certificates in `pem` (for back ends without a store of their own).
    static int countCertificates(const std::string& pem);

    virtual int extraAuthorities() const = 0;
    // Gives the connection's TLS context (the back end's own type) this store.
    virtual bool attach(void* tlsContext) const = 0;
    virtual bool verifiedByExtraAuthorities(const std::vector<std::string>& derChain,
                                            const std::string& host) const = 0;
};

} // namespace network
