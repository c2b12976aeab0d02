// What went wrong with a transfer below HTTP, kept apart from the HTTP status: a code callers can
// switch on and a message for people and logs. Converts to false when there was no error, so
// `if (reply.error)` reads as "the transfer failed".
#pragma once

#include <string>

namespace network {

enum class ErrorCode
{
    None,
    InvalidUrl,
    UnsupportedProtocol, // also a redirect to a scheme the request does not allow
    HostNotFound,
    ConnectionRefused,
    TimedOut,
    TlsFailure, // handshake failed or the peer's certificate was not trusted
    ConnectionClosed,
    TooManyRedirects,
    Aborted, // the progress callback or the caller asked to stop
    WriteFailed,
    TooLarge, // the reply is over the size the request allows it in memory
    Other,
};

struct Error
{
    ErrorCode code = ErrorCode::None;
    std::string message;

    explicit operator bool() const { return code != ErrorCode::None; }
};

// The error for libcurl's code `curlCode`; its message is `detail` when there is one, else
// libcurl's standard text for the code. CURLE_OK gives no error.
Error errorFromCurl(int curlCode, const char* detail = nullptr);

} // namespace network
