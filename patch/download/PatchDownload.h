// How the files of a patch host are downloaded and checked, for the launcher and for patchtool
// alike. A version text counts only with a good signature beside it when the host is signed. A
// patch archive goes into its file whole, or through a partial file that later attempts resume
// when the publisher allows it; on a signed host its signature comes with it and the archive is
// checked against it before anything is extracted.
#pragma once

#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "patch/download/TransferOutcome.h"

#include <cstdint>
#include <string>

// What the deployment asks of its patch host.
struct PatchHostPolicy
{
    // The publisher's public key in Base64; empty: the host is not signed.
    std::string publicKey;
    // Archive downloads keep a partial file that the next attempt continues.
    bool resume = false;

    bool isSigned() const { return !publicKey.empty(); }
};

// The most a version text may be: a reply any longer is no version (a captive portal's page, a
// wrong file) and fails the check before it takes the launcher's memory.
constexpr uint64_t kVersionTextMaxBytes = 4096;

// The outcome of a finished request: a success is "SUCCESS" with status 200. A reply over the
// request's size cap fails with the result name "TOO_LARGE".
TransferOutcome TransferOutcomeOf(const HttpResponse& response);

// Fetches the version text at the request's URL (the outcome's body). On a signed host the text
// counts only when the signature beside it ("<url>.sig") matches it under the name
// `signedName` (its path below the host's root): else the outcome fails with the result
// "SIGNATURE_REFUSED" and `refusal` says why.
TransferOutcome FetchVersionText(HttpRequest& request, const std::string& signedName,
                                 const PatchHostPolicy& policy, std::string& refusal);

// A patch archive downloaded into its target file, with the signature fetched beside it on a
// signed host.
struct ArchiveDownload
{
    HttpResponse response;   // of the last request made
    bool complete = false;   // the target holds the whole archive
    int64_t resumedFrom = 0; // bytes of an earlier attempt this one continued from
    int64_t bytesReceived = 0;
    std::string signature;        // the text of "<url>.sig"
    std::string signatureProblem; // why it could not be fetched

    TransferOutcome outcome() const;
};

// Downloads the archive at the request's URL into `target` (the request's output file is set
// here), resuming when the policy says so; the signature follows a complete archive on a signed
// host.
ArchiveDownload DownloadPatchArchive(HttpRequest& request, const std::string& target,
                                     const PatchHostPolicy& policy);

// Whether the archive in the file `path`, published as `signedName`, may be extracted: always on
// a host that is not signed, else only when the signature fetched with it matches. False with
// `reason` set (the signature missing, malformed or not matching, or the archive unreadable).
bool VerifyPatchArchive(const std::string& path, const std::string& signedName,
                        const ArchiveDownload& download, const PatchHostPolicy& policy, std::string& reason);

// The name a file at `url` is signed under: its path below the host's root, without the
// query ("https://host:8443/pc/Selka/x.zip?t=1" -> "pc/Selka/x.zip").
std::string SignedNameOfUrl(const std::string& url);
