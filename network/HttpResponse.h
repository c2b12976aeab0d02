// The outcome of one transfer: the transport result kept apart from the HTTP status, the
// headers (names lower-cased) and the body when it went to memory.
#pragma once

#include "network/Error.h"

#include <cstdint>
#include <map>
#include <string>

enum HttpResultCode : int32_t
{
    HTTP_RESULT_BUILDING = 0,
    HTTP_RESULT_EXECUTING = 1,
    HTTP_RESULT_INVALID_URL = 2,
    HTTP_RESULT_SUCCESS = 3,
    HTTP_RESULT_CONNECT_ERROR = 4,
    HTTP_RESULT_CONNECT_DNS_ERROR = 5,
    HTTP_RESULT_CONNECT_SSL_ERROR = 6,
    HTTP_RESULT_ABORTED_BY_CALLBACK = 7,
    HTTP_RESULT_TIMEOUT = 8,
    HTTP_RESULT_RESPONSE_EMPTY = 9,
    HTTP_RESULT_FAILED_TO_OPEN_OUTPUTFILE = 10,
    HTTP_RESULT_OUTPUTFILE_BEING_USED = 11,
    HTTP_RESULT_FAILED_TO_START = 12,
    HTTP_RESULT_DOWNLOAD_ERROR = 13,
    HTTP_RESULT_UNKNOWN_ERROR = 14,
};

struct HttpResponse
{
    HttpResponse() { body.reserve(4096); }

    HttpResultCode result = HTTP_RESULT_BUILDING;
    int32_t httpVersion = 1; // libcurl's CURL_HTTP_VERSION_* value once a transfer ran
    int32_t status = 0;      // 0 unless the code is one of the known statuses
    int32_t connections = 0;
    int32_t redirects = 0;
    double totalTime = 0.0;
    std::string primaryIp;
    std::string body;
    std::map<std::string, std::string> headers;

    // What went wrong below HTTP, finer than the result the launcher's records keep; false when
    // the transfer succeeded (whatever its status).
    network::Error error;
};

// "SUCCESS", "INVALID_URL", ...; "UNKNOWN_ERROR" for values outside the table.
const char* HttpResultName(int32_t result);
// "200 OK", "404 Not Found", ...; "UNKNOWN" for codes outside the table (0 included).
const char* HttpStatusText(int32_t status);
// True for the codes HttpStatusText knows.
bool IsKnownHttpStatus(int32_t status);
// The result a libcurl code maps to.
HttpResultCode HttpResultFromCurlCode(int curlCode);
