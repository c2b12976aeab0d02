// One libcurl transfer of the synchronous client: owns the easy handle, the multipart form, the
// header list and the output file for the life of one request, and trusts as the process's trust
// policy for the request's CA file says.
#pragma once

#include "network/CurlHandle.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "network/TransferPolicy.h"
#include "network/TrustPolicy.h"
#include "platform/BlockWriter.h"

#include <memory>

struct curl_mime;
struct curl_slist;

class CurlTransfer
{
public:
    CurlTransfer(HttpRequest& request, HttpResponse& response);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Applies the request to the handle. False leaves the response's result saying why
    // (INVALID_URL, FAILED_TO_OPEN_OUTPUTFILE, OUTPUTFILE_BEING_USED, CONNECT_SSL_ERROR: the CA
    // file cannot be read or holds no certificate).
    bool setUp();
    // Runs the transfer and fills the response.
    void perform();

private:
    bool setUpOutputFile();
    bool setUpTls();
    void setUpHeadersAndProxy();
    void readResponseInfo();
    // Runs the transfer and the redirects it follows; libcurl's code of the last one.
    int performFollowingRedirects();
    void takeHeaderLine(std::string line);

    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static size_t headerCallback(char* data, size_t size, size_t count, void* self);
    static int progressCallback(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);

    HttpRequest& m_request;
    HttpResponse& m_response;
    network::CurlHandle m_handle;
    std::shared_ptr<const network::TrustPolicy> m_trust; // outlives the handle's use of it
    curl_mime* m_form = nullptr;
    curl_slist* m_headerList = nullptr;
    platform::BlockWriter m_output;
    char m_errorBuffer[256] = {};
    network::BodyCap m_bodyCap;
    network::TransferRules m_rules;
    bool m_redirectReply = false; // the reply coming in is a redirect that will be followed
    std::string m_referer;        // the previous URL, sent as the referrer of a same-origin hop
    long m_hops = 0;
    int32_t m_connections = 0;
    double m_seconds = 0.0;
    std::string m_callbackFailure; // what a callback caught, for the error's message
};
