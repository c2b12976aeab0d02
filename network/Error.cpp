/*
 * Translates libcurl's result codes into the transfer errors callers switch on. Several libcurl
 * codes fold into one ErrorCode, and any code not listed becomes Other. errorFromCurl picks the
 * code first, then fills a message only when there is an error.
 */
#include "network/Error.h"

#include <curl/curl.h>

namespace network {

namespace {

// Causes that callers treat alike share a code: failing to resolve the host or the proxy both give
// HostNotFound.
ErrorCode codeFromCurl(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return ErrorCode::None;
    case CURLE_URL_MALFORMAT:
        return ErrorCode::InvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ErrorCode::UnsupportedProtocol;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ErrorCode::HostNotFound;
    case CURLE_COULDNT_CONNECT:
        return ErrorCode::ConnectionRefused;
    case CURLE_OPERATION_TIMEDOUT:
        return ErrorCode::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return ErrorCode::TlsFailure;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return ErrorCode::ConnectionClosed;
    case CURLE_TOO_MANY_REDIRECTS:
        return ErrorCode::TooManyRedirects;
    case CURLE_ABORTED_BY_CALLBACK:
        return ErrorCode::Aborted;
    case CURLE_WRITE_ERROR:
        return ErrorCode::WriteFailed;
    case CURLE_FILESIZE_EXCEEDED:
        return ErrorCode::TooLarge;
    default:
        return ErrorCode::Other;
    }
}

} // namespace

Error errorFromCurl(int curlCode, const char* detail)
{
    const auto code = static_cast<CURLcode>(curlCode);
    Error error;
    error.code = codeFromCurl(code);
    // CURLE_OK maps to None, which converts to false, so no message is set. A null or empty detail
    // falls back to libcurl's own text for the code.
    if (error)
        error.message = detail && *detail ? detail : curl_easy_strerror(code);
    return error;
}

} // namespace network
