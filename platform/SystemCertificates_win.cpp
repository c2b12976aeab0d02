/*
 * Copies each certificate of the system "ROOT" store out as its DER bytes, one string per
 * certificate.
 */
#include "platform/SystemCertificates.h"

#include <windows.h>

#include <wincrypt.h>

namespace platform {

std::vector<std::string> systemRootCertificates()
{
    std::vector<std::string> certificates;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return certificates;
    PCCERT_CONTEXT certificate = nullptr;
    // Passing the previous context back frees it and yields the next, and the loop ends on null,
    // so no context is held when the store closes.
    while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
        certificates.emplace_back(reinterpret_cast<const char*>(certificate->pbCertEncoded),
                                  certificate->cbCertEncoded);
    }
    CertCloseStore(store, 0);
    return certificates;
}

} // namespace platform
