#include "network/HttpClient.h"

#include "network/CurlHandle.h"
#include "network/CurlTransfer.h"

namespace {
// The host a request goes to: its "host" header, else the URL's authority (after "://", or
// from the start, up to the next '/').
std::string requestHost(const HttpRequest& request)
{
    const auto header = request.headers.find("host");
    if (header != request.headers.end() && !header->second.empty())
        return header->second;
    const std::string& url = request.url;
    const size_t scheme = url.find("://");
    const size_t start = (scheme == std::string::npos) ? 0 : scheme + 3;
    const size_t end = url.find('/', start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
} // namespace

HttpResponse PerformHttpRequest(HttpRequest& request)
{
    if (requestHost(request).empty()) {
        HttpResponse response;
        response.result = HTTP_RESULT_INVALID_URL;
        return response;
    }
    request.clearAbort();
    HttpResponse response;
    CurlTransfer transfer(request, response);
    if (transfer.setUp())
        transfer.perform();
    return response;
}

int64_t LiveHttpTransfers()
{
    return network::CurlLibrary::users();
}
