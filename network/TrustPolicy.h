// Whom our TLS connections trust, in one place for every transfer of the product: the system's
// certificate authorities, plus the deployment's own authorities (a PEM file) for hosts that
// carry a certificate of a private CA. The peer's certificate and host name are always checked;
// there is no switch to turn that off.
//
// A policy is made once per set of authorities and shared by every transfer: reading the
// system's store takes milliseconds, and libcurl would otherwise read it for each connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

typedef void CURL;

namespace network {

class TrustStore;

class TrustPolicy
{
public:
    // The system's authorities plus those in the PEM text `extraPem` (may be empty). Slow (it
    // reads the system's store): callers on a host's thread make it beside that thread.
    static std::shared_ptr<const TrustPolicy> make(const std::string& extraPem);

    // The process's policy for the PEM file `caFile` (empty: the system's authorities only),
    // made on first use and shared afterwards, also between threads. Null when the file cannot be
    // read or holds no certificate: a deployment that names authorities must get them.
    static std::shared_ptr<const TrustPolicy> forCaFile(const std::string& caFile);

    ~TrustPolicy();

    // Certificates read from the extra PEM text.
    int extraAuthorities() const;

    // Makes `handle`'s connections check the peer against this policy. The policy must outlive
    // the transfers of the handle.
    void applyTo(CURL* handle) const;

    // True when `derChain` (leaf first, DER) verifies as a TLS server certificate for `host`
    // (a name or an IP address) against the extra authorities alone. For a browser engine that
    // knows only the system's authorities and asks us about the chains it cannot place.
    bool verifiedByExtraAuthorities(const std::vector<std::string>& derChain, const std::string& host) const;

private:
    TrustPolicy() = default;

    std::unique_ptr<TrustStore> m_store; // when the TLS back end takes our store per connection
    std::string m_pem;                   // else: the system's authorities and the extra PEM, as one text
    int m_extraCount = 0;                // certificates of the extra PEM in m_pem
};

} // namespace network
