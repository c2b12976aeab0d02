/*
 * Checks a certificate chain again against the deployment's CA file: each certificate is converted
 * to DER, and the chain and host go to the shared trust policy.
 */
#include "launcher/notice/webengine/ExtraCaTrust.h"

#include "network/TrustPolicy.h"

bool verifiedByExtraCa(const QList<QSslCertificate>& chain, const QString& host, const QString& caFile)
{
    // Any missing input gives false, so the caller goes on rejecting the certificate.
    if (chain.isEmpty() || caFile.isEmpty() || host.isEmpty())
        return false;
    // The deployment's authorities as every transfer of the launcher trusts them.
    const std::shared_ptr<const network::TrustPolicy> trust =
        network::TrustPolicy::forCaFile(caFile.toLocal8Bit().toStdString());
    // A CA file the policy cannot read grants no extra trust.
    if (!trust)
        return false;
    std::vector<std::string> derChain;
    for (const QSslCertificate& certificate : chain)
        derChain.push_back(certificate.toDer().toStdString());
    return trust->verifiedByExtraAuthorities(derChain, host.toStdString());
}
