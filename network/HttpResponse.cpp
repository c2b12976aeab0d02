/*
 * Turns result and status codes into text for logs and maps libcurl codes onto the launcher's
 * results. Status texts sit in a table sorted by code. HttpStatusText and IsKnownHttpStatus both
 * search it through findStatus, so they always agree on which codes are known. Result names sit in
 * an array indexed by the HttpResultCode value.
 */
#include "network/HttpResponse.h"

#include <curl/curl.h>

#include <algorithm>
#include <iterator>

namespace {
// One known status: its code and the text reported for it, which starts with the code itself.
struct StatusEntry
{
    int32_t code;
    const char* text;
};

// Sorted by code: looked up by binary search.
constexpr StatusEntry kStatuses[] = {
    {100, "100 Continue"},
    {101, "101 Switching Protocols"},
    {102, "102 Processing"},
    {103, "103 Early Hints"},
    {200, "200 OK"},
    {201, "201 Created"},
    {202, "202 Accepted"},
    {203, "203 Non-Authoritative Information"},
    {204, "204 No Content"},
    {205, "205 Reset Content"},
    {206, "206 Partial Content"},
    {207, "207 Multi-Status"},
    {208, "208 Already Reported"},
    {226, "226 IM Used"},
    {300, "300 Multiple Choices"},
    {301, "301 Moved Permanently"},
    {302, "302 Found"},
    {303, "303 See Other"},
    {304, "304 Not Modified"},
    {305, "305 Use Proxy"},
    {306, "306 Switch Proxy"},
    {307, "307 Temporary Redirect"},
    {308, "308 Permanent Redirect"},
    {400, "400 Bad Request"},
    {401, "401 Unauthorized"},
    {402, "402 Payment Required"},
    {403, "403 Forbidden"},
    {404, "404 Not Found"},
    {405, "405 Method Not Allowed"},
    {406, "406 Not Acceptable"},
    {407, "407 Proxy Authentication Required"},
    {408, "408 Request Timeout"},
    {409, "409 Conflict"},
    {410, "410 Gone"},
    {411, "411 Length Required"},
    {412, "412 Precondition Failed"},
    {413, "413 Payload Too Large"},
    {414, "414 URI Too Long"},
    {415, "415 Unsupported Media Type"},
    {416, "416 Range Not Satisfiable"},
    {417, "417 Expectation Failed"},
    {418, "418 I'm a teapot"},
    {421, "421 Misdirected Request"},
    {422, "422 Unprocessable Entity"},
    {423, "423 Locked"},
    {424, "424 Failed Dependency"},
    {425, "425 Too Early"},
    {426, "426 Upgrade Required"},
    {428, "428 Precondition Required"},
    {429, "429 Too Many Requests"},
    {431, "431 Request Header Fields Too Large"},
    {451, "451 Unavailable For Legal Reasons"},
    {500, "500 Internal Server Error"},
    {501, "501 Not Implemented"},
    {502, "502 Bad Gateway"},
    {503, "503 Service Unavailable"},
    {504, "504 Gateway Timeout"},
    {505, "505 HTTP Version Not Supported"},
    {506, "506 Variant Also Negotiates"},
    {507, "507 Insufficient Storage"},
    {508, "508 Loop Detected"},
    {510, "510 Not Extended"},
    {511, "511 Network Authentication Required"},
};
// Guards the table's length: an entry added or removed must change this count. A new entry must go
// in its place by code, or the binary search misses it.
static_assert(std::size(kStatuses) == 63, "the status table has 63 codes");

const StatusEntry* findStatus(int32_t status)
{
    const auto* end = std::end(kStatuses);
    // lower_bound stops at the first entry whose code is not below status. For example, 418 lands
    // on its own entry and matches, while 419 lands on the entry for 421, whose code differs, so
    // the result is null.
    const auto* it = std::lower_bound(std::begin(kStatuses), end, status,
                                      [](const StatusEntry& e, int32_t code) { return e.code < code; });
    return (it != end && it->code == status) ? it : nullptr;
}

// Indexed by HttpResultCode: each name's position is its enum value (BUILDING 0 to UNKNOWN_ERROR
// 14), so the order must follow the enum.
constexpr const char* kResultNames[] = {
    "BUILDING",
    "EXECUTING",
    "INVALID_URL",
    "SUCCESS",
    "CONNECT_ERROR",
    "CONNECT_DNS_ERROR",
    "CONNECT_SSL_ERROR",
    "ABORTED_BY_CALLBACK",
    "TIMEOUT",
    "RESPONSE_EMPTY",
    "FAILED_TO_OPEN_OUTPUTFILE",
    "OUTPUTFILE_BEING_USED",
    "FAILED_TO_START",
    "DOWNLOAD_ERROR",
    "UNKNOWN_ERROR",
};
} // namespace

const char* HttpResultName(int32_t result)
{
    // Any value below 0 or from 15 up would index outside the array, so it gets the same name as
    // the last entry.
    if (result < 0 || result >= static_cast<int32_t>(std::size(kResultNames)))
        return "UNKNOWN_ERROR";
    return kResultNames[result];
}

bool IsKnownHttpStatus(int32_t status)
{
    return findStatus(status) != nullptr;
}

const char* HttpStatusText(int32_t status)
{
    const StatusEntry* entry = findStatus(status);
    // Codes outside the table, 0 among them, give a fixed "UNKNOWN" rather than null, so callers
    // can print the result directly.
    return entry ? entry->text : "UNKNOWN";
}

HttpResultCode HttpResultFromCurlCode(int curlCode)
{
    // Only nine libcurl codes have a result of their own; every other code, CURLE_PARTIAL_FILE for
    // instance, becomes HTTP_RESULT_UNKNOWN_ERROR.
    switch (curlCode) {
    case CURLE_OK:
        return HTTP_RESULT_SUCCESS;
    case CURLE_COULDNT_CONNECT:
        return HTTP_RESULT_CONNECT_ERROR;
    case CURLE_COULDNT_RESOLVE_HOST:
        return HTTP_RESULT_CONNECT_DNS_ERROR;
    case CURLE_SSL_CONNECT_ERROR:
        return HTTP_RESULT_CONNECT_SSL_ERROR;
    case CURLE_ABORTED_BY_CALLBACK:
        return HTTP_RESULT_ABORTED_BY_CALLBACK;
    case CURLE_OPERATION_TIMEDOUT:
        return HTTP_RESULT_TIMEOUT;
    case CURLE_GOT_NOTHING:
        return HTTP_RESULT_RESPONSE_EMPTY;
    case CURLE_SEND_ERROR:
        return HTTP_RESULT_FAILED_TO_START;
    // libcurl reports CURLE_WRITE_ERROR when a write callback takes fewer bytes than it was given.
    case CURLE_WRITE_ERROR:
        return HTTP_RESULT_DOWNLOAD_ERROR;
    default:
        return HTTP_RESULT_UNKNOWN_ERROR;
    }
}
