// A manifest as it arrives from the patch host: its signature checked the way the archives' are
// (bound to its place on the host, so a manifest of another level or channel served under this
// name is refused), then its text read.
#pragma once

#include "patch/manifest/Manifest.h"

class PatchPublicKey;

namespace patch {

// With an empty `key` (a host that is not signed) the text is only read. Otherwise
// `signatureText` (the content of "<name>.sig") must sign `text` as `signedName`
// ("pc/<channel>/<LEVEL>.manifest"). False with `error` set; `manifest` is then untouched.
bool ReadSignedManifest(const std::string& text, const std::string& signedName,
                        const std::string& signatureText, const PatchPublicKey& key, Manifest& manifest,
                        std::string& error);

} // namespace patch
