// Parts of a remote file: runs of bytes grouped into the ranges worth one request each, and one
// range request at a time, with its answer checked against what was asked for. A host that
// ignores ranges answers with the whole file; its bytes then pass through at their places, so
// that a caller can take every part it needs from that one answer.
#pragma once

#include "network/HttpRequest.h"
#include "network/HttpResponse.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace network {

// Bytes [offset, offset + size) of a remote file.
struct ByteSpan
{
    uint64_t offset = 0;
    uint64_t size = 0;
};

// One request's worth: bytes [offset, offset + size) covering the spans listed (indices into
// the caller's list, by offset).
struct ByteRange
{
    uint64_t offset = 0;
    uint64_t size = 0;
    std::vector<size_t> spans;
};

// Groups `spans` (any order; they may touch or overlap) into ranges by offset: a span joins the
// range before it while the bytes between spans that the range carries for nothing stay at most
// `maxWaste` in all, since those bytes cost less than another request. Empty spans need no
// bytes and are in no range.
std::vector<ByteRange> CoalesceSpans(const std::vector<ByteSpan>& spans, uint64_t maxWaste);

// Receives body bytes with their offset in the remote file; false stops the transfer.
using RangeSink = std::function<bool(uint64_t offset, const char* data, size_t size)>;

struct RangeFetchResult
{
    HttpResponse response;
    // The host ignored the range and answered 200: the whole file went through the sink.
    bool wholeBody = false;
    // Every byte asked for (or, with wholeBody, the whole body) went through the sink.
    bool complete = false;
    uint64_t received = 0; // body bytes that went through the sink
    std::string problem;   // why the answer did not do, for the log
};

// Asks for bytes [offset, offset + size) of the file at `like`'s URL, with its connection
// settings (CA file, timeouts, progress, abort). A 206 counts only when its Content-Range starts
// at `offset` and ends at the range's last byte; a 200 passes the whole body through `sink` from
// offset 0 and sets `wholeBody`. Anything else, a short body included, is not complete.
RangeFetchResult FetchRange(const HttpRequest& like, uint64_t offset, uint64_t size, const RangeSink& sink);

} // namespace network
