/*
 * Copies a request member by member, which is needed because the std::atomic abort flag can be
 * neither copy-constructed nor copy-assigned.
 */
#include "network/HttpRequest.h"

// Each member first takes its default, then the assignment below overwrites it, the abort flag
// included.
HttpRequest::HttpRequest(const HttpRequest& other)
{
    *this = other;
}

HttpRequest& HttpRequest::operator=(const HttpRequest& other)
{
    // Self-assignment returns at once.
    if (this == &other)
        return *this;
    url = other.url;
    method = other.method;
    httpVersion = other.httpVersion;
    ipResolve = other.ipResolve;
    maxRedirects = other.maxRedirects;
    autoReferer = other.autoReferer;
    referer = other.referer;
    timeoutMs = other.timeoutMs;
    maxSendSpeed = other.maxSendSpeed;
    maxReceiveSpeed = other.maxReceiveSpeed;
    bufferSize = other.bufferSize;
    progress = other.progress;
    caFile = other.caFile;
    certificateType = other.certificateType;
    clientCertificateFile = other.clientCertificateFile;
    keyFile = other.keyFile;
    keyPassword = other.keyPassword;
    proxyProtocol = other.proxyProtocol;
    proxyPort = other.proxyPort;
    proxyAuth = other.proxyAuth;
    proxyHost = other.proxyHost;
    proxyUser = other.proxyUser;
    proxyPassword = other.proxyPassword;
    acceptedEncodings = other.acceptedEncodings;
    headers = other.headers;
    body = other.body;
    formFields = other.formFields;
    formFiles = other.formFiles;
    cookies = other.cookies;
    cookieFile = other.cookieFile;
    resume = other.resume;
    outputFile = other.outputFile;
    range = other.range;
    // Copying a std::function copies its callable, so any state the callable captures by reference
    // is shared with the source.
    bodySink = other.bodySink;
    maxBodyBytes = other.maxBodyBytes;
    connectTimeoutMs = other.connectTimeoutMs;
    lowSpeedLimit = other.lowSpeedLimit;
    lowSpeedTimeSeconds = other.lowSpeedTimeSeconds;
    httpsRedirectsOnly = other.httpsRedirectsOnly;
    // load() reads the flag once, so an abort pending on the source carries over, though
    // PerformHttpRequest clears it on the copy before running.
    m_abort = other.m_abort.load();
    return *this;
}
