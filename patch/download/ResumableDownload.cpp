#include "patch/download/ResumableDownload.h"

#include "network/HttpClient.h"
#include "platform/BlockWriter.h"
#include "platform/FileSystem.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// What the previous attempt left: the URL it fetched and the validator the server gave.
struct PartialNote
{
    std::string url;
    std::string validator;
};

PartialNote readNote(const std::string& path)
{
    PartialNote note;
    std::ifstream in(path, std::ios::binary);
    std::getline(in, note.url);
    std::getline(in, note.validator);
    return note;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string header(const std::map<std::string, std::string>& headers, const char* name)
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : trimmed(it->second);
}

// If-Range needs a strong validator: a weak ETag ("W/...") cannot vouch for the bytes.
std::string validatorOf(const std::map<std::string, std::string>& headers)
{
    const std::string etag = header(headers, "etag");
    if (!etag.empty() && etag.compare(0, 2, "W/") != 0)
        return etag;
    return header(headers, "last-modified");
}

// TOTAL of "Content-Range: bytes */TOTAL", the answer to a range that starts at the end of the
// file; -1 when unreadable.
int64_t unsatisfiedRangeTotal(const std::map<std::string, std::string>& headers)
{
    const std::string value = header(headers, "content-range");
    if (value.compare(0, 8, "bytes */") != 0 || value.size() == 8 || value.size() > 8 + 18)
        return -1;
    int64_t total = 0;
    for (size_t i = 8; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9')
            return -1;
        total = total * 10 + (value[i] - '0');
    }
    return total;
}

// First byte position of "Content-Range: bytes FIRST-LAST/TOTAL"; -1 when unreadable.
int64_t rangeStart(const std::map<std::string, std::string>& headers)
{
    const std::string value = header(headers, "content-range");
    if (value.compare(0, 6, "bytes ") != 0)
        return -1;
    size_t i = 6;
    int64_t start = 0;
    bool digits = false;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        start = start * 10 + (value[i] - '0');
        digits = true;
    }
    return digits && i < value.size() && value[i] == '-' ? start : -1;
}

int64_t fileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<int64_t>(size);
}

void removeFile(const std::string& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

// One request: continues from `offset` when it is above 0, else fetches the whole body.
struct Attempt
{
    HttpResponse response;
    bool bodyWritten = false; // a 200 or a fitting 206 arrived and went to the partial file
    bool appended = false;    // that reply continued the partial file
    bool refusedRange = false;
    // The disk refused the bytes (a full disk): the partial file goes, and the reason with the
    // response's error.
    bool writeFailed = false;
    int64_t received = 0;
};

Attempt runAttempt(HttpRequest& request, const std::string& partial, const std::string& info, int64_t offset,
                   const std::string& validator)
{
    Attempt attempt;
    HttpRequest current = request;
    current.outputFile.clear();
    current.range.clear();
    current.resume = false;
    current.headers.erase("Range");
    current.headers.erase("If-Range");
    if (offset > 0) {
        current.headers["Range"] = " bytes=" + std::to_string(offset) + "-";
        current.headers["If-Range"] = " " + validator;
    }
    platform::BlockWriter out;
    bool decided = false;
    int64_t base = 0;
    const std::string url = request.url;
    current.bodySink = [&](const char* data, size_t size, int32_t status,
                           const std::map<std::string, std::string>& headers) {
        if (!decided) {
            decided = true;
            if (status == 206 && offset > 0 && rangeStart(headers) == offset) {
                out.open(partial, true);
                attempt.appended = true;
                base = offset;
            } else if (status == 200) {
                // The whole body: the server ignored the range or its file changed. The note
                // goes first, so that bytes on disk always belong to the validator noted.
                if (!platform::writeFileAtomically(info, url + "\n" + validatorOf(headers) + "\n"))
                    return false;
                out.open(partial, false);
            } else if (status == 206) {
                attempt.refusedRange = true; // a part we did not ask for
                return false;
            } else {
                return true; // an error reply: its body is not the file
            }
            if (!out.isOpen())
                return false;
            attempt.bodyWritten = true;
        }
        if (!out.isOpen())
            return true;
        if (!out.write(data, size)) {
            attempt.writeFailed = true;
            return false;
        }
        attempt.received += static_cast<int64_t>(size);
        return true;
    };
    // The caller aborts through its own request; the copy in flight hears of it here.
    const HttpProgressFunction progress = request.progress;
    current.progress = [progress, &base, &request](int64_t total, int64_t now, int64_t upTotal,
                                                   int64_t upNow) {
        if (request.abortRequested())
            return false;
        return !progress || progress(total > 0 ? base + total : 0, base + now, upTotal, upNow);
    };
    attempt.response = PerformHttpRequest(current);
    if (out.isOpen() && !out.close())
        attempt.writeFailed = true;
    if (attempt.writeFailed) {
        attempt.response.result = HTTP_RESULT_DOWNLOAD_ERROR;
        attempt.response.error = {network::ErrorCode::WriteFailed,
                                  "cannot write " + partial + ": " + out.failure()};
    }
    return attempt;
}

} // namespace

std::string PartialDownloadFile(const std::string& target)
{
    return target + ".partial";
}

std::string PartialDownloadInfoFile(const std::string& target)
{
    return target + ".partial.info";
}

ResumableDownloadResult PerformResumableDownload(HttpRequest& request, const std::string& target)
{
    const std::string partial = PartialDownloadFile(target);
    const std::string info = PartialDownloadInfoFile(target);
    ResumableDownloadResult result;
    request.clearAbort();

    const PartialNote note = readNote(info);
    const bool sameDownload = note.url == request.url && !note.validator.empty();
    // A whole archive kept from an earlier run (the launcher closed while it was being
    // extracted) is asked for again from its end: a host whose file is unchanged answers that
    // nothing is left, and it is used as it is; its signature and CRCs are checked as always.
    // One of another URL is no use.
    if (platform::fileExists(target) && !platform::fileExists(partial)) {
        std::error_code ec;
        if (sameDownload)
            fs::rename(target, partial, ec);
        if (!sameDownload || ec)
            removeFile(target);
    }
    int64_t offset = 0;
    if (sameDownload && platform::fileExists(partial))
        offset = fileSize(partial);

    Attempt attempt = runAttempt(request, partial, info, offset, note.validator);
    result.bytesReceived += attempt.received;
    // The finished part file becomes the target; a failed move fails the download.
    const auto placeFinished = [&] {
        std::error_code ec;
        fs::rename(partial, target, ec);
        if (!ec)
            return true;
        result.response.result = HTTP_RESULT_FAILED_TO_OPEN_OUTPUTFILE;
        result.response.error = {network::ErrorCode::WriteFailed,
                                 "could not move the finished download into place: " + ec.message()};
        return false;
    };
    const int32_t status = attempt.response.status;
    const bool alreadyWhole = offset > 0 && status == 416 && attempt.response.result == HTTP_RESULT_SUCCESS &&
                              unsatisfiedRangeTotal(attempt.response.headers) == offset;
    if (alreadyWhole) {
        result.resumedFrom = offset;
        result.response = attempt.response;
        // What the caller sees is the end of a successful download.
        result.response.status = 200;
        result.complete = placeFinished();
        return result;
    }
    if (offset > 0 && !request.abortRequested() && (status == 416 || attempt.refusedRange)) {
        // What is kept does not fit what the server holds: start over with the whole body.
        removeFile(partial);
        removeFile(info);
        offset = 0;
        attempt = runAttempt(request, partial, info, 0, std::string());
        result.bytesReceived += attempt.received;
    }
    result.resumedFrom = attempt.appended ? offset : 0;
    result.response = attempt.response;
    if (attempt.writeFailed) {
        // Kept, the bytes would hold the disk full for a download that cannot finish there;
        // the next attempt, with room made, starts over.
        removeFile(partial);
        removeFile(info);
        return result;
    }
    const bool whole = attempt.bodyWritten && result.response.result == HTTP_RESULT_SUCCESS &&
                       (result.response.status == 200 || (attempt.appended && result.response.status == 206));
    if (!whole)
        return result;
    // The note stays with the whole file, which the next attempt may reuse; whoever removes
    // the file removes it too (DiscardDownload).
    result.complete = placeFinished();
    return result;
}

void DiscardDownload(const std::string& target)
{
    removeFile(target);
    removeFile(PartialDownloadInfoFile(target));
}
