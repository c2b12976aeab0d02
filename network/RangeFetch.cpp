/*
 * Plans and runs byte-range downloads. CoalesceSpans sorts span indices by offset and merges
 * neighbours into ranges within a waste budget. FetchRange sends one ranged request on a copy of
 * the caller's request. A sink lambda classifies the reply from its first chunk of status 200 or
 * 206 and passes the bytes on at their file offsets. A progress wrapper lets the caller's abort
 * stop the copy. Afterwards the reply kind and the response decide `complete` and `problem`.
 */
#include "network/RangeFetch.h"

#include "network/HttpClient.h"

#include <algorithm>
#include <numeric>

namespace network {

namespace {

// "bytes FIRST-LAST/TOTAL" (TOTAL may be '*'): false unless FIRST and LAST are readable.
bool parseContentRange(const std::string& value, uint64_t& first, uint64_t& last)
{
    // Leading spaces are skipped, and the unit must read exactly "bytes " in lower case. For
    // example, "bytes 0-99/1000" gives first 0 and last 99; the total after '/' is not read.
    size_t i = value.find_first_not_of(' ');
    if (i == std::string::npos || value.compare(i, 6, "bytes ") != 0)
        return false;
    i += 6;
    auto number = [&](uint64_t& out) {
        const size_t start = i;
        out = 0;
        while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
            // Stops before out * 10 + 9 could pass UINT64_MAX and treats such a number as
            // unreadable.
            if (out > (UINT64_MAX - 9) / 10)
                return false;
            out = out * 10 + static_cast<uint64_t>(value[i] - '0');
            ++i;
        }
        return i > start;
    };
    if (!number(first) || i >= value.size() || value[i] != '-')
        return false;
    ++i;
    return number(last) && i < value.size() && value[i] == '/';
}

} // namespace

std::vector<ByteRange> CoalesceSpans(const std::vector<ByteSpan>& spans, uint64_t maxWaste)
{
    // Indices are sorted rather than the spans, so that each range can list the caller's own
    // indices; stable_sort keeps spans of equal offset in input order.
    std::vector<size_t> order(spans.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return spans[a].offset < spans[b].offset; });
    std::vector<ByteRange> ranges;
    uint64_t waste = 0;
    for (const size_t index : order) {
        const ByteSpan& span = spans[index];
        if (span.size == 0)
            continue;
        const uint64_t end = span.offset + span.size;
        if (!ranges.empty()) {
            ByteRange& last = ranges.back();
            const uint64_t lastEnd = last.offset + last.size;
            // A span that touches or overlaps the range costs nothing: the gap is 0 when it starts
            // at or before the range's end.
            const uint64_t gap = span.offset > lastEnd ? span.offset - lastEnd : 0;
            // Waste adds up over the whole range, not per gap. With maxWaste 10, spans {0,10},
            // {15,5} and {25,5} give [0,20) with waste 5, then [0,30) with waste 10; one more byte
            // of gap would open a new range.
            if (waste + gap <= maxWaste) {
                waste += gap;
                // max keeps the range's end when a span lies wholly inside it.
                last.size = std::max(lastEnd, end) - last.offset;
                last.spans.push_back(index);
                continue;
            }
        }
        ranges.push_back({span.offset, span.size, {index}});
        // Each new range starts with its full budget.
        waste = 0;
    }
    return ranges;
}

RangeFetchResult FetchRange(const HttpRequest& like, uint64_t offset, uint64_t size, const RangeSink& sink)
{
    RangeFetchResult result;
    // An empty range needs no request: it counts as complete, with nothing received.
    if (size == 0) {
        result.complete = true;
        return result;
    }
    HttpRequest request = like;
    // These are cleared so that the range below is the only one asked for and the bytes reach only
    // `sink`.
    request.outputFile.clear();
    request.resume = false;
    request.headers.erase("Range");
    request.headers.erase("If-Range");
    // The last byte is inclusive: offset 100 and size 50 ask for "100-149".
    const uint64_t last = offset + size - 1;
    request.range = std::to_string(offset) + "-" + std::to_string(last);

    enum class Reply
    {
        Undecided,
        Part,
        Whole,
        Refused
    };
    Reply reply = Reply::Undecided;
    uint64_t position = 0;
    request.bodySink = [&](const char* data, size_t count, int32_t status,
                           const std::map<std::string, std::string>& headers) {
        // The reply is classified once, on its first chunk with status 200 or 206. Chunks of any
        // other status, such as an error page or the body of a followed redirect, are dropped and
        // leave it Undecided.
        if (reply == Reply::Undecided) {
            if (status == 206) {
                const auto header = headers.find("content-range");
                uint64_t first = 0, end = 0;
                if (header == headers.end() || !parseContentRange(header->second, first, end)) {
                    result.problem = "a partial answer without a readable Content-Range";
                    reply = Reply::Refused;
                } else if (first != offset || end != last) {
                    result.problem = "the host sent bytes " + std::to_string(first) + "-" +
                                     std::to_string(end) + " for the range " + request.range;
                    reply = Reply::Refused;
                } else {
                    reply = Reply::Part;
                    position = offset;
                }
            } else if (status == 200) {
                reply = Reply::Whole;
                // A whole-file answer passes its bytes at their true offsets from 0, so the caller
                // can take the range it needs out of them.
                position = 0;
            } else {
                return true; // an error page: not the file's bytes
            }
            if (reply == Reply::Refused)
                return false;
        }
        // Only a partial answer is bounded here; a whole answer may be any length.
        if (reply == Reply::Part && position + count > offset + size) {
            result.problem = "the host sent more than the range " + request.range;
            return false;
        }
        if (!sink(position, data, count))
            return false;
        position += count;
        result.received += count;
        return true;
    };
    // The caller's abort reaches the copy in flight through the progress report.
    const HttpProgressFunction progress = like.progress;
    // The caller's function was copied into a local because request.progress is replaced here, and
    // the wrapper must not call itself. `like` is captured by reference because its flag is the
    // one the caller sets, while PerformHttpRequest clears the copy's flag.
    request.progress = [&like, progress](int64_t total, int64_t now, int64_t upTotal, int64_t upNow) {
        if (like.abortRequested())
            return false;
        return !progress || progress(total, now, upTotal, upNow);
    };
    result.response = PerformHttpRequest(request);
    const bool success = result.response.result == HTTP_RESULT_SUCCESS;
    // A 200 is complete whenever the transfer succeeded; a 206 is complete only when exactly
    // `size` bytes arrived.
    if (reply == Reply::Whole) {
        result.wholeBody = true;
        result.complete = success && result.response.status == 200;
    } else if (reply == Reply::Part) {
        result.complete = success && result.response.status == 206 && result.received == size;
        // For example, a successful transfer that delivered 40 of 50 bytes is reported as ended
        // early.
        if (success && result.received != size)
            result.problem =
                "the range " + request.range + " ended after " + std::to_string(result.received) + " bytes";
    } else if (result.problem.empty()) {
        // Reached for a reply that was never classified, unless a refusal already set `problem`.
        // It is described by the transport error or, on success, by the status, e.g. "the host
        // answered 404 Not Found".
        if (!success)
            result.problem = result.response.error.message.empty() ? HttpResultName(result.response.result)
                                                                   : result.response.error.message;
        else
            result.problem = std::string("the host answered ") + HttpStatusText(result.response.status);
    }
    return result;
}

} // namespace network
