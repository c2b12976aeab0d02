// The two publishers the SDK knows. Their host names are deployment settings chosen when the
// library is built; an installation can move every address to another service root at run time.
#pragma once

#include "sdk/core/SdkRecords.h"

#include <QList>

namespace sdk {

// Profiles "vq" and "nimbra". A non-empty `serviceRoot` ("https://host:port") replaces scheme,
// host and port of every address; paths and queries stay.
QList<PublisherProfile> publisherProfiles(const QString& serviceRoot = {});

// `url` with its scheme and authority replaced by those of `root`.
QString rebaseUrl(const QString& url, const QString& root);

} // namespace sdk
