// Trust in a publisher's private certificate authority for the notice page: the browser engine
// knows only the system's authorities, so a chain it calls "unknown authority" is verified again
// here against the deployment's CA file (dates, host name and purpose included), through the same
// trust policy the launcher's transfers use.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

// True when `chain` (leaf first) verifies against the certificates of the PEM file `caFile` as
// a TLS server certificate for `host`. False for an empty file name or an unreadable file.
bool verifiedByExtraCa(const QList<QSslCertificate>& chain, const QString& host, const QString& caFile);
