// One libcurl transfer: owns the easy handle, the multipart form, the header list and the
// output file for the life of one request, and keeps libcurl globally initialised while any
// transfer of the process is alive.
#pragma once

#include "patch/HttpRequest.h"
#include "patch/HttpResponse.h"

#include <cstdio>
#include <string>

typedef void CURL;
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
    // (INVALID_URL, FAILED_TO_OPEN_OUTPUTFILE, OUTPUTFILE_BEING_USED, CONNECT_SSL_ERROR).
    bool setUp();
    // Runs the transfer and fills the response.
    void perform();

    static int64_t liveTransfers();

private:
    bool setUpOutputFile();
    bool setUpTls();
    void setUpHeadersAndProxy();
    void readResponseInfo();

    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static size_t headerCallback(char* data, size_t size, size_t count, void* self);
    static int progressCallback(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);

    HttpRequest& m_request;
    HttpResponse& m_response;
    CURL* m_handle = nullptr;
    curl_mime* m_form = nullptr;
    curl_slist* m_headerList = nullptr;
    FILE* m_output = nullptr;
    std::string m_caBundle;
    char m_errorBuffer[256] = {};
};
