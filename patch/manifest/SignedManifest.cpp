/*
 * When a key is given, the manifest's signature is checked over the SHA-256 of its text and the
 * name it is published under, and only then is the text parsed. Either failure leaves `manifest`
 * untouched.
 */
#include "patch/manifest/SignedManifest.h"

#include "patch/download/PatchSignature.h"

namespace patch {

bool ReadSignedManifest(const std::string& text, const std::string& signedName,
                        const std::string& signatureText, const PatchPublicKey& key, Manifest& manifest,
                        std::string& error)
{
    if (!key.empty()) {
        std::string reason;
        if (!VerifyPatchSignature(key, signedName, Sha256Of(text), signatureText, reason)) {
            error = "signature check failed: " + signedName + " (" + reason + ")";
            return false;
        }
    }
    return ReadManifest(text, manifest, error);
}

} // namespace patch
