// A download into a file that survives interruptions (lost connection, closed launcher, machine
// switched off). The bytes go to a partial file beside the target, "<target>.partial", with a
// note of the URL and of the server's validator (strong ETag, else Last-Modified) in
// "<target>.partial.info". The next attempt for the same URL asks only for the rest: a range
// request guarded by If-Range with that validator, so a server whose file changed, or one that
// ignores ranges, answers with the whole body, which then replaces the partial file. The target
// appears, by a rename, only once the body is complete; whether its content is usable is for
// the archive's own checks to decide.
#pragma once

#include "network/HttpRequest.h"
#include "network/HttpResponse.h"

#include <cstdint>
#include <string>

struct ResumableDownloadResult
{
    HttpResponse response; // of the last request made
    bool complete = false; // the target now holds the whole body
    // Bytes of an earlier attempt this one continued from (0 when the whole body came now).
    int64_t resumedFrom = 0;
    // Body bytes received by this call (over every request it made).
    int64_t bytesReceived = 0;
};

std::string PartialDownloadFile(const std::string& target);
std::string PartialDownloadInfoFile(const std::string& target);

// Runs `request` (a GET; its output file, range and resume fields are not used) into `target`.
// The request's progress function sees the whole body's total and position, also when
// resuming. Failures leave the partial file for the next attempt, except a write the disk
// refused (a full disk): then nothing of the download stays. A complete target stays noted
// (URL and validator): a later call for the same URL uses it as it is when the host's file is
// unchanged (a range from its end answered "416" with its size), and downloads it again
// otherwise; a target of another URL is replaced.
ResumableDownloadResult PerformResumableDownload(HttpRequest& request, const std::string& target);

// Removes `target` and the note kept with it (once the archive is used, or refused).
void DiscardDownload(const std::string& target);
