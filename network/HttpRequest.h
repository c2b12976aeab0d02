// One HTTP transfer as the caller describes it. A newly made request holds the launcher's
// defaults: GET over HTTP/1.1, redirects followed, body into memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Values are those stored in the launcher's request records; unknown values fall back as noted.
enum HttpMethod : int32_t
{
    HTTP_METHOD_GET = 1, // 0 and anything above 8 are GET too
    HTTP_METHOD_HEAD = 2,
    HTTP_METHOD_POST = 3,
    HTTP_METHOD_OPTIONS = 4,
    HTTP_METHOD_PUT = 5,
    HTTP_METHOD_DELETE = 6,
    HTTP_METHOD_CONNECT = 7,
    HTTP_METHOD_PATCH = 8,
};

enum HttpVersion : int32_t
{
    HTTP_VERSION_1_0 = 0,
    HTTP_VERSION_1_1 = 1,
    HTTP_VERSION_2 = 2,
    HTTP_VERSION_2_TLS = 3, // HTTP/2 over TLS only; other values leave the choice to libcurl
};

enum ProxyProtocol : int32_t
{
    PROXY_HTTP = 0,
    PROXY_HTTPS = 1
};

enum AuthScheme : int32_t
{
    AUTH_BASIC = 0,
    AUTH_DIGEST = 1,
    AUTH_ANY = 2,
    AUTH_ANY_SAFE = 3
};

enum CertificateType : int32_t
{
    CERT_PEM = 0,
    CERT_DER = 1
};

// (total to download, downloaded, total to upload, uploaded) -> go on?
using HttpProgressFunction = std::function<bool(int64_t, int64_t, int64_t, int64_t)>;

// (data, size, HTTP status, headers so far) -> keep going?
using HttpBodySink =
    std::function<bool(const char*, size_t, int32_t, const std::map<std::string, std::string>&)>;

struct HttpRequest
{
    explicit HttpRequest(std::string requestUrl = std::string()) : url(std::move(requestUrl)) {}
    HttpRequest(const HttpRequest& other);
    HttpRequest& operator=(const HttpRequest& other);

    // Asks a running transfer to stop (any thread), with or without a progress function; it ends
    // with HTTP_RESULT_ABORTED_BY_CALLBACK within a fraction of a second. A new transfer clears
    // the flag.
    void abort() { m_abort = true; }
    bool abortRequested() const { return m_abort; }
    void clearAbort() { m_abort = false; }

    std::string url;
    int32_t method = HTTP_METHOD_GET;
    int32_t httpVersion = HTTP_VERSION_1_1;
    int32_t ipResolve = 0;     // libcurl's CURL_IPRESOLVE_* value; 0 = either
    int32_t maxRedirects = -1; // 0: do not follow; -1: no limit
    bool autoReferer = true;
    std::string referer;
    int32_t timeoutMs = -1; // whole transfer; used only when above 0
    int64_t maxSendSpeed = 0;
    int64_t maxReceiveSpeed = 0;
    int32_t bufferSize = 16384;
    HttpProgressFunction progress;

    // PEM file of certificate authorities trusted in addition to the system's store, for
    // deployments whose hosts carry a certificate of a private CA. Empty: the system store only.
    // The peer's certificate and host name are always checked (network/TrustPolicy.h).
    std::string caFile;
    int32_t certificateType = CERT_PEM;
    std::string clientCertificateFile; // the type, key and password apply only when this is set
    std::string keyFile;
    std::string keyPassword;

    int32_t proxyProtocol = PROXY_HTTP;
    int32_t proxyPort = 0; // a proxy is used only when host and port are both set
    int32_t proxyAuth = AUTH_ANY;
    std::string proxyHost;
    std::string proxyUser;
    std::string proxyPassword;

    std::vector<std::string> acceptedEncodings; // empty: every encoding libcurl supports
    std::map<std::string, std::string> headers;
    std::string body;                              // when set, the form maps are ignored
    std::map<std::string, std::string> formFields; // multipart parts (name, text)
    std::map<std::string, std::string> formFiles;  // multipart parts (name, file path)
    std::string cookies;
    std::string cookieFile; // used only when `cookies` is empty
    bool resume = false;    // append to the output file from its current size
    std::string outputFile; // when set, the body goes to this file instead of memory
    std::string range;      // e.g. "0-99"; ignored when resuming
    // When set, the body goes here instead of memory or the output file, with the status of the
    // response it belongs to and the headers received so far; false fails the transfer with
    // "DOWNLOAD_ERROR". Lets a caller choose where the bytes go once it sees the reply.
    HttpBodySink bodySink;
    // The most bytes of a body that goes to memory (`body` of the response), counted as decoded:
    // a reply over it fails with "DOWNLOAD_ERROR" and ErrorCode::TooLarge, and its body is
    // dropped. A body going to a file or the sink is not capped.
    uint64_t maxBodyBytes = kDefaultMaxBodyBytes;
    static constexpr uint64_t kDefaultMaxBodyBytes = uint64_t(16) << 20;

    // A stalled connection must end as a failed request rather than freeze the launcher: the
    // connection has this long to be made, and a transfer slower than `lowSpeedLimit` bytes per
    // second for `lowSpeedTimeSeconds` ends with "TIMEOUT". Zero switches either off.
    int32_t connectTimeoutMs = 30000;
    int32_t lowSpeedLimit = 1;
    int32_t lowSpeedTimeSeconds = 30;
    // A redirect from an https URL may only lead to another https URL: the patch host's
    // certificate must vouch for every byte the launcher unpacks.
    bool httpsRedirectsOnly = true;

private:
    std::atomic<bool> m_abort{false};
};
