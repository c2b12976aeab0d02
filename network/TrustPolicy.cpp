#include "network/TrustPolicy.h"

#include "network/CurlHandle.h"
#include "network/TrustStore.h"
#include "platform/FileSystem.h"

#include <curl/curl.h>

#include <map>
#include <mutex>

namespace network {

namespace {

CURLcode attachStore(CURL*, void* tlsContext, void* store)
{
    return static_cast<const TrustStore*>(store)->attach(tlsContext) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

} // namespace

TrustPolicy::~TrustPolicy() = default;

std::shared_ptr<const TrustPolicy> TrustPolicy::make(const std::string& extraPem)
{
    // libcurl's own defaults, and whether its TLS back end lets us hand each connection a store.
    CurlHandle probe;
    char* bundle = nullptr;
    char* folder = nullptr;
    curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &bundle);
    curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &folder);
    const bool storeHook = curl_easy_setopt(probe.get(), CURLOPT_SSL_CTX_FUNCTION, attachStore) == CURLE_OK;

    std::shared_ptr<TrustPolicy> policy(new TrustPolicy);
    if (storeHook)
        policy->m_store = TrustStore::make(bundle ? bundle : "", folder ? folder : "", extraPem);
    if (!policy->m_store && !extraPem.empty()) {
        // A CA blob replaces the system's authorities instead of adding to it, so the blob
        // carries them followed by the extra authorities.
        policy->m_pem = TrustStore::systemAuthoritiesPem(bundle ? bundle : "");
        policy->m_pem += "\n";
        policy->m_pem += extraPem;
        policy->m_extraCount = TrustStore::countCertificates(extraPem);
    }
    return policy;
}

std::shared_ptr<const TrustPolicy> TrustPolicy::forCaFile(const std::string& caFile)
{
    std::string pem;
    if (!caFile.empty() && (!platform::readWholeFile(caFile, pem) || TrustStore::countCertificates(pem) == 0))
        return nullptr;
    // Keyed by the file's text: a deployment that replaces its file gets the new authorities.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const TrustPolicy>> policies;
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<const TrustPolicy>& policy = policies[pem];
    if (!policy)
        policy = make(pem);
    return policy;
}

int TrustPolicy::extraAuthorities() const
{
    return m_store ? m_store->extraAuthorities() : m_extraCount;
}

void TrustPolicy::applyTo(CURL* handle) const
{
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (m_store) {
        // The store made once; libcurl then loads no bundle of its own for each connection.
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, attachStore);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, m_store.get());
        curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
#if CURL_AT_LEAST_VERSION(7, 87, 0)
        curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L); // its cache would replace our store
#endif
    } else if (!m_pem.empty()) {
        curl_blob blob{const_cast<char*>(m_pem.data()), m_pem.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    }
}

bool TrustPolicy::verifiedByExtraAuthorities(const std::vector<std::string>& derChain,
                                             const std::string& host) const
{
    return m_store && m_store->verifiedByExtraAuthorities(derChain, host);
}

} // namespace network
