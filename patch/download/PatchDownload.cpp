/*
 * Carries out the patch host transfers: a version text, an archive written to disk either whole or
 * through the resumable path, and the signature fetched beside them. Each result is reduced to a
 * TransferOutcome. On a signed host FetchVersionText checks the signature at once. For an archive,
 * DownloadPatchArchive only fetches the signature, and VerifyPatchArchive later checks it against
 * the file's SHA-256.
 */
#include "patch/download/PatchDownload.h"

#include "network/HttpClient.h"
#include "patch/download/PatchSignature.h"
#include "patch/download/ResumableDownload.h"
#include "platform/BlockWriter.h"

#include <cstdio>

namespace {

// The whole body into `target` (every reply's body, as an output file takes it). A write the
// disk refuses (a full disk) fails the download with the reason in the response's error, and
// the cut file goes: it would only hold the disk full.
HttpResponse DownloadIntoFile(HttpRequest& request, const std::string& target)
{
    platform::BlockWriter out;
    HttpResponse response;
    if (!out.open(target, false)) {
        response.result = HTTP_RESULT_FAILED_TO_OPEN_OUTPUTFILE;
        response.error = {network::ErrorCode::WriteFailed, "cannot create " + target};
        return response;
    }
    bool writeFailed = false;
    // The body goes only through bodySink into the BlockWriter, so the request's own output file
    // is cleared.
    request.outputFile.clear();
    request.bodySink = [&out, &writeFailed](const char* data, size_t size, int32_t,
                                            const std::map<std::string, std::string>&) {
        writeFailed = !out.write(data, size);
        return !writeFailed;
    };
    response = PerformHttpRequest(request);
    // The lambda captures locals of this function, so it is cleared before they go out of scope
    // while the caller still holds the request.
    request.bodySink = nullptr;
    // close is evaluated first, so the file is always closed before it may be removed.
    if (!out.close() || writeFailed) {
        response.result = HTTP_RESULT_DOWNLOAD_ERROR;
        response.error = {network::ErrorCode::WriteFailed, "cannot write " + target + ": " + out.failure()};
        std::remove(target.c_str());
    }
    return response;
}

} // namespace

TransferOutcome TransferOutcomeOf(const HttpResponse& response)
{
    TransferOutcome outcome;
    outcome.success = response.result == HTTP_RESULT_SUCCESS && response.status == 200;
    outcome.resultName =
        response.error.code == network::ErrorCode::TooLarge ? "TOO_LARGE" : HttpResultName(response.result);
    outcome.statusText = HttpStatusText(response.status);
    outcome.headers = response.headers;
    outcome.body = response.body;
    outcome.error = response.error;
    return outcome;
}

TransferOutcome FetchVersionText(HttpRequest& request, const std::string& signedName,
                                 const PatchHostPolicy& policy, std::string& refusal)
{
    refusal.clear();
    TransferOutcome outcome = TransferOutcomeOf(PerformHttpRequest(request));
    // Failed fetches and unsigned hosts return unchanged; only a successful fetch on a signed host
    // goes through the signature check.
    if (!outcome.success || !policy.isSigned())
        return outcome;
    PatchPublicKey key;
    key.setBase64(policy.publicKey);
    std::string signature;
    if (!FetchPatchSignature(request, request.url, signature, refusal) ||
        !VerifyPatchSignature(key, signedName, Sha256Of(outcome.body), signature, refusal)) {
        outcome.success = false;
        outcome.resultName = "SIGNATURE_REFUSED";
    }
    return outcome;
}

TransferOutcome ArchiveDownload::outcome() const
{
    TransferOutcome result = TransferOutcomeOf(response);
    // Success here is whether the target holds the whole archive, which can differ from what the
    // last response alone reports.
    result.success = complete;
    return result;
}

ArchiveDownload DownloadPatchArchive(HttpRequest& request, const std::string& target,
                                     const PatchHostPolicy& policy)
{
    ArchiveDownload download;
    if (policy.resume) {
        const ResumableDownloadResult resumable = PerformResumableDownload(request, target);
        download.response = resumable.response;
        download.complete = resumable.complete;
        download.resumedFrom = resumable.resumedFrom;
        download.bytesReceived = resumable.bytesReceived;
    } else {
        download.response = DownloadIntoFile(request, target);
        download.complete = TransferOutcomeOf(download.response).success;
    }
    // The signature travels with the archive; it is checked before the extraction, where a
    // refused archive fails like a damaged one.
    if (download.complete && policy.isSigned())
        FetchPatchSignature(request, request.url, download.signature, download.signatureProblem);
    return download;
}

bool VerifyPatchArchive(const std::string& path, const std::string& signedName,
                        const ArchiveDownload& download, const PatchHostPolicy& policy, std::string& reason)
{
    reason.clear();
    if (!policy.isSigned())
        return true;
    // A signature that could not be fetched fails here with the reason the fetch gave.
    reason = download.signatureProblem;
    if (!reason.empty())
        return false;
    PatchPublicKey key;
    key.setBase64(policy.publicKey);
    std::string digest;
    if (!Sha256OfFile(path, digest)) {
        reason = "archive unreadable";
        return false;
    }
    if (VerifyPatchSignature(key, signedName, digest, download.signature, reason))
        return true;
    if (reason.empty())
        reason = "archive unreadable";
    return false;
}

std::string SignedNameOfUrl(const std::string& url)
{
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t path = url.find('/', start);
    if (path == std::string::npos)
        return std::string();
    return url.substr(path + 1, url.find_first_of("?#", path) - path - 1);
}
