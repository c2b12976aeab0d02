// The TLS back end's side of the trust policy: a store of authorities built once and handed to
// each connection, and the check of a chain against the extra authorities. One source per back
// end implements it: OpenSSL (a store of ours per connection) and Schannel on Windows (no store
// of ours: one list of authorities, the system's root store and the extra ones, as PEM text).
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
    // The system's authorities as PEM text, for back ends that are handed one list of
    // authorities (a CA blob) which then replaces the system's: the bundle file libcurl was
    // built with (may be empty), or the system's own store where the back end is the system's.
    static std::string systemAuthoritiesPem(const std::string& bundleFile);

    virtual int extraAuthorities() const = 0;
    // Gives the connection's TLS context (the back end's own type) this store.
    virtual bool attach(void* tlsContext) const = 0;
    virtual bool verifiedByExtraAuthorities(const std::vector<std::string>& derChain,
                                            const std::string& host) const = 0;
};

} // namespace network
