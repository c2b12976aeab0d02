/*
 * Runs one HTTP request through a libcurl easy handle. setUp maps the request onto handle options:
 * method, body or form, transfer rules, timeouts, output file, TLS, headers and proxy. perform
 * runs the request, follows redirects itself hop by hop and fills the response. libcurl calls the
 * static callbacks with this transfer as their user pointer. They pass the body to the caller's
 * sink, the output file or memory under a byte cap, and build the header map while marking
 * redirect replies, whose bodies are dropped. setUp must succeed before perform, and the request
 * and response are held by reference throughout.
 */
#include "network/CurlTransfer.h"

#include "network/TransferPolicy.h"
#include "platform/AsciiText.h"

#include <curl/curl.h>

namespace {

// Any other version leaves the choice to libcurl.
long curlHttpVersion(int32_t version)
{
    switch (version) {
    case HTTP_VERSION_1_0:
        return CURL_HTTP_VERSION_1_0;
    case HTTP_VERSION_1_1:
        return CURL_HTTP_VERSION_1_1;
    case HTTP_VERSION_2:
        return CURL_HTTP_VERSION_2_0;
    case HTTP_VERSION_2_TLS:
        return CURL_HTTP_VERSION_2TLS;
    default:
        return CURL_HTTP_VERSION_NONE;
    }
}

// Any protocol other than PROXY_HTTPS is treated as a plain HTTP proxy.
long curlProxyType(int32_t protocol)
{
    return protocol == PROXY_HTTPS ? CURLPROXY_HTTPS : CURLPROXY_HTTP;
}

// Unlisted schemes let libcurl use any method the proxy offers.
unsigned long curlAuth(int32_t scheme)
{
    switch (scheme) {
    case AUTH_BASIC:
        return CURLAUTH_BASIC;
    case AUTH_DIGEST:
        return CURLAUTH_DIGEST;
    case AUTH_ANY_SAFE:
        return CURLAUTH_ANYSAFE;
    default:
        return CURLAUTH_ANY;
    }
}

const char* certificateTypeName(int32_t type)
{
    switch (type) {
    case CERT_PEM:
        return "PEM";
    case CERT_DER:
        return "DER";
    default:
        return "UNKNOWN";
    }
}

} // namespace

CurlTransfer::CurlTransfer(HttpRequest& request, HttpResponse& response)
    : m_request(request), m_response(response)
{
}

// The form and header list are kept past each perform because libcurl reads them by pointer during
// the transfer; they are freed only here or when setUp replaces them.
CurlTransfer::~CurlTransfer()
{
    if (m_form)
        curl_mime_free(m_form);
    if (m_headerList)
        curl_slist_free_all(m_headerList);
}

bool CurlTransfer::setUp()
{
    // A handle that could not be created fails the request before any option is set.
    if (!m_handle) {
        m_response.result = HTTP_RESULT_UNKNOWN_ERROR;
        return false;
    }
    if (m_request.url.empty()) {
        m_response.result = HTTP_RESULT_INVALID_URL;
        return false;
    }
    CURL* h = m_handle.get();
    curl_easy_setopt(h, CURLOPT_URL, m_request.url.c_str());
    // Any method not listed goes out as GET; HEAD asks for no body, CONNECT only connects, and the
    // others are sent as custom verbs.
    switch (m_request.method) {
    case HTTP_METHOD_HEAD:
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        break;
    case HTTP_METHOD_POST:
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "POST");
        break;
    case HTTP_METHOD_OPTIONS:
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "OPTIONS");
        break;
    case HTTP_METHOD_PUT:
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
        break;
    case HTTP_METHOD_DELETE:
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    case HTTP_METHOD_CONNECT:
        curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
        break;
    case HTTP_METHOD_PATCH:
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PATCH");
        break;
    default:
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        break;
    }

    // Every callback gets this object back as its user pointer, so the transfer must stay at the
    // same address while perform runs.
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlTransfer::headerCallback);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlTransfer::writeCallback);
    // Keeps libcurl from using signals for timeouts, which matters when transfers run on worker
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorBuffer);

    // A form from an earlier setUp on this object is freed, so a second setUp neither leaks it nor
    // reuses its parts.
    if (m_form) {
        curl_mime_free(m_form);
        m_form = nullptr;
    }
    // A raw body wins over form fields; its explicit size lets it contain zero bytes, and libcurl
    // reads it in place from the request.
    if (!m_request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, m_request.body.c_str());
    } else if (!m_request.formFields.empty() || !m_request.formFiles.empty()) {
        m_form = curl_mime_init(h);
        for (const auto& [name, value] : m_request.formFields) {
            curl_mimepart* part = curl_mime_addpart(m_form);
            curl_mime_name(part, name.c_str());
            curl_mime_data(part, value.data(), value.size());
        }
        for (const auto& [name, path] : m_request.formFiles) {
            curl_mimepart* part = curl_mime_addpart(m_form);
            curl_mime_name(part, name.c_str());
            curl_mime_filedata(part, path.c_str());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, m_form);
    }

    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, curlHttpVersion(m_request.httpVersion));
    network::TransferRules rules;
    rules.url = m_request.url;
    rules.maxRedirects = m_request.maxRedirects;
    rules.httpsRedirectsOnly = m_request.httpsRedirectsOnly;
    // The transfer rules are told the request sends a body when it has one or uses a method that
    // carries one.
    rules.post = m_form != nullptr || !m_request.body.empty() || m_request.method == HTTP_METHOD_POST ||
                 m_request.method == HTTP_METHOD_PUT || m_request.method == HTTP_METHOD_PATCH;
    // The byte cap is passed on only when the body is collected in memory: with an outputFile or a
    // bodySink, a 2 MiB maxBodyBytes becomes 0 in the rules and in m_bodyCap.
    const bool intoMemory = m_request.outputFile.empty() && !m_request.bodySink;
    rules.maxBodyBytes = intoMemory ? m_request.maxBodyBytes : 0;
    rules.followedHere = true;
    m_bodyCap = network::BodyCap(rules.maxBodyBytes);
    network::applyTransferRules(h, rules);
    // The rules are kept so the header callback and the redirect loop judge every reply by the
    // same settings.
    m_rules = rules;
    curl_easy_setopt(h, CURLOPT_AUTOREFERER, m_request.autoReferer ? 1L : 0L);
    if (!m_request.referer.empty())
        curl_easy_setopt(h, CURLOPT_REFERER, m_request.referer.c_str());
    if (m_request.timeoutMs > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(m_request.timeoutMs));
    if (m_request.connectTimeoutMs > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_request.connectTimeoutMs));
    if (m_request.lowSpeedLimit > 0 && m_request.lowSpeedTimeSeconds > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(m_request.lowSpeedLimit));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_request.lowSpeedTimeSeconds));
    }
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, static_cast<long>(m_request.ipResolve));
    // The progress report is where an abort is noticed, so every transfer has one, whether or
    // not the caller wants progress.
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::progressCallback);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    // A range asks for part of the body wherever it goes; a resume asks for the rest instead.
    if (!m_request.range.empty() && !m_request.resume)
        curl_easy_setopt(h, CURLOPT_RANGE, m_request.range.c_str());
    // setUpOutputFile runs only for a file download; its failure ends setUp before TLS, headers
    // and proxy are set.
    if (!m_request.outputFile.empty() && !setUpOutputFile())
        return false;
    if (!setUpTls())
        return false;
    setUpHeadersAndProxy();
    return true;
}

bool CurlTransfer::setUpOutputFile()
{
    // An output already open on this object fails instead of being opened a second time.
    if (m_output.isOpen()) {
        m_response.result = HTTP_RESULT_OUTPUTFILE_BEING_USED;
        return false;
    }
    const char* path = m_request.outputFile.c_str();
    // Resuming asks the server for the bytes after the file's current length: a 1,000-byte partial
    // file resumes from offset 1000. A file that cannot be opened or sized cannot be resumed and
    // fails.
    if (m_request.resume) {
        FILE* existing = std::fopen(path, "rb");
        if (!existing) {
            m_response.result = HTTP_RESULT_FAILED_TO_OPEN_OUTPUTFILE;
            return false;
        }
        const bool sized = std::fseek(existing, 0, SEEK_END) == 0;
        const long size = sized ? std::ftell(existing) : -1L;
        std::fclose(existing);
        if (size < 0) {
            m_response.result = HTTP_RESULT_FAILED_TO_OPEN_OUTPUTFILE;
            return false;
        }
        curl_easy_setopt(m_handle.get(), CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(size));
    }
    // libcurl hands over at most a receive buffer at a time; the writer gathers them into large
    // writes, so a fast download does not pay one system call per piece.
    if (!m_output.open(path, m_request.resume)) {
        m_response.result = HTTP_RESULT_FAILED_TO_OPEN_OUTPUTFILE;
        return false;
    }
    return true;
}

bool CurlTransfer::setUpTls()
{
    CURL* h = m_handle.get();
    // A CA file that yields no policy fails the request as a TLS error before any connection is
    // made.
    m_trust = network::TrustPolicy::forCaFile(m_request.caFile);
    if (!m_trust) {
        m_response.result = HTTP_RESULT_CONNECT_SSL_ERROR;
        m_response.error = {network::ErrorCode::TlsFailure,
                            "no certificate authority could be read from " + m_request.caFile};
        return false;
    }
    m_trust->applyTo(h);
    // A client certificate is sent only when its file is named; key file and password are added
    // only when given.
    if (!m_request.clientCertificateFile.empty()) {
        curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, certificateTypeName(m_request.certificateType));
        curl_easy_setopt(h, CURLOPT_SSLCERT, m_request.clientCertificateFile.c_str());
        if (!m_request.keyFile.empty())
            curl_easy_setopt(h, CURLOPT_SSLKEY, m_request.keyFile.c_str());
        if (!m_request.keyPassword.empty())
            curl_easy_setopt(h, CURLOPT_KEYPASSWD, m_request.keyPassword.c_str());
    }
    return true;
}

void CurlTransfer::setUpHeadersAndProxy()
{
    CURL* h = m_handle.get();
    // A header list from an earlier setUp is freed before the new one is built.
    if (m_headerList) {
        curl_slist_free_all(m_headerList);
        m_headerList = nullptr;
    }
    for (const auto& [name, value] : m_request.headers) {
        // Each header goes out as name, colon, value, with nothing added between.
        const std::string line = name + ":" + value;
        m_headerList = curl_slist_append(m_headerList, line.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, m_headerList);

    // Inline cookies take precedence: only one of cookies and cookieFile is used.
    if (!m_request.cookies.empty())
        curl_easy_setopt(h, CURLOPT_COOKIE, m_request.cookies.c_str());
    else if (!m_request.cookieFile.empty())
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, m_request.cookieFile.c_str());

    // A proxy needs both a host and a non-zero port; otherwise no proxy option is set here.
    if (!m_request.proxyHost.empty() && m_request.proxyPort != 0) {
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, curlProxyType(m_request.proxyProtocol));
        curl_easy_setopt(h, CURLOPT_PROXY, m_request.proxyHost.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(m_request.proxyPort));
        if (!m_request.proxyUser.empty()) {
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, curlAuth(m_request.proxyAuth));
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, m_request.proxyUser.c_str());
            if (!m_request.proxyPassword.empty())
                curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, m_request.proxyPassword.c_str());
        }
    }

    // The accepted encodings are joined with a comma and a space, so gzip and br give "gzip, br";
    // an empty list gives an empty string, which libcurl takes as every encoding it supports.
    std::string encodings;
    for (const std::string& encoding : m_request.acceptedEncodings) {
        if (!encodings.empty())
            encodings += ", ";
        encodings += encoding;
    }
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, encodings.c_str());
    if (m_request.maxSendSpeed > 0)
        curl_easy_setopt(h, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(m_request.maxSendSpeed));
    if (m_request.maxReceiveSpeed > 0)
        curl_easy_setopt(h, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(m_request.maxReceiveSpeed));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(m_request.bufferSize));
}

int CurlTransfer::performFollowingRedirects()
{
    // Redirects are followed here rather than by libcurl, so that the headers, cookies and
    // referrer the caller meant for one host never go to another one a redirect names (libcurl
    // would send them, and its own referrer carries the previous URL, query and token included).
    CURL* h = m_handle.get();
    // Each pass of the loop performs one hop; connections and time are summed because libcurl
    // reports them per perform, so hops of 0.2 s and 0.3 s give 0.5 s.
    std::string current = m_request.url;
    long hops = 0;
    int32_t connections = 0;
    double seconds = 0.0;
    CURLcode code = CURLE_OK;
    for (;;) {
        // Cleared before each hop; the header callback sets it once this reply's head turns out to
        // be a redirect.
        m_redirectReply = false;
        code = curl_easy_perform(h);
        long value = 0;
        if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &value) == CURLE_OK)
            connections += static_cast<int32_t>(value);
        double taken = 0.0;
        if (curl_easy_getinfo(h, CURLINFO_TOTAL_TIME, &taken) == CURLE_OK)
            seconds += taken;
        // A failed hop ends the loop with libcurl's code.
        if (code != CURLE_OK)
            break;
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        char* next = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
        const std::string target = next ? next : "";
        network::Error refusal;
        // A reply that is not to be followed ends the loop: with a refusal set, it becomes a
        // failure carrying the refusal's message; without one, the reply is simply final.
        if (!network::followedRedirect(m_rules, status, target, refusal)) {
            if (refusal) {
                code = CURLE_UNSUPPORTED_PROTOCOL;
                m_callbackFailure = refusal.message;
            }
            break;
        }
        // A negative maxRedirects means kMaxRedirectsFollowed; with a limit of 5, the sixth
        // redirect fails as too many, since hops already equals 5.
        const long limit =
            m_request.maxRedirects < 0 ? network::kMaxRedirectsFollowed : m_request.maxRedirects;
        if (hops >= limit) {
            code = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        // Crossing to another origin drops the caller's headers, cookies and referrer for every
        // later hop; within one origin, autoReferer sends the URL just left.
        if (!network::sameOrigin(current, target)) {
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
            curl_easy_setopt(h, CURLOPT_COOKIE, nullptr);
            curl_easy_setopt(h, CURLOPT_REFERER, nullptr);
        } else if (m_request.autoReferer) {
            m_referer = current;
            curl_easy_setopt(h, CURLOPT_REFERER, m_referer.c_str());
        }
        current = target;
        // The same handle serves the next hop, so every other option from setUp carries over.
        curl_easy_setopt(h, CURLOPT_URL, current.c_str());
        ++hops;
    }
    m_hops = hops;
    m_connections = connections;
    m_seconds = seconds;
    return code;
}

void CurlTransfer::perform()
{
    // The result starts as libcurl's code mapped to ours and is then overridden by the byte cap or
    // by a callback's failure message.
    const auto code = static_cast<CURLcode>(performFollowingRedirects());
    m_response.result = HttpResultFromCurlCode(code);
    m_response.error = network::errorFromCurl(code, m_errorBuffer);
    if (m_bodyCap.exceeded() || code == CURLE_FILESIZE_EXCEEDED) {
        // Whether libcurl saw the announced length or our count saw the decoded bytes: the
        // same failure, and nothing of the body is kept.
        m_response.result = HTTP_RESULT_DOWNLOAD_ERROR;
        m_response.error = m_bodyCap.error();
        m_response.body.clear();
        m_response.body.shrink_to_fit();
    } else if (!m_callbackFailure.empty()) {
        m_response.error.message = m_callbackFailure;
    }
    // readResponseInfo takes libcurl's figures for the last hop only; the three lines after it
    // replace redirects, connections and time with the totals across all hops, so they must come
    // after it.
    readResponseInfo();
    m_response.redirects = static_cast<int32_t>(m_hops);
    m_response.connections = m_connections;
    m_response.totalTime = m_seconds;
    // The file is closed after the result is set, so a failed close turns only an otherwise
    // successful result into a download error.
    if (m_output.isOpen()) {
        // Data still gathered in the writer counts: a full disk found here fails the download.
        if (!m_output.close() && m_response.result == HTTP_RESULT_SUCCESS) {
            m_response.result = HTTP_RESULT_DOWNLOAD_ERROR;
            m_response.error = {network::ErrorCode::WriteFailed, "could not finish writing the output file"};
        }
    }
}

void CurlTransfer::readResponseInfo()
{
    long value = 0;
    if (curl_easy_getinfo(m_handle.get(), CURLINFO_HTTP_VERSION, &value) == CURLE_OK)
        m_response.httpVersion = static_cast<int32_t>(value);
    value = 0;
    if (curl_easy_getinfo(m_handle.get(), CURLINFO_RESPONSE_CODE, &value) == CURLE_OK)
        m_response.status = IsKnownHttpStatus(static_cast<int32_t>(value)) ? static_cast<int32_t>(value) : 0;
    value = 0;
    if (curl_easy_getinfo(m_handle.get(), CURLINFO_NUM_CONNECTS, &value) == CURLE_OK)
        m_response.connections = static_cast<int32_t>(value);
    value = 0;
    if (curl_easy_getinfo(m_handle.get(), CURLINFO_REDIRECT_COUNT, &value) == CURLE_OK)
        m_response.redirects = static_cast<int32_t>(value);
    double seconds = 0.0;
    if (curl_easy_getinfo(m_handle.get(), CURLINFO_TOTAL_TIME, &seconds) == CURLE_OK)
        m_response.totalTime = seconds;
    char* ip = nullptr;
    // A null address from libcurl leaves primaryIp as it was.
    if (curl_easy_getinfo(m_handle.get(), CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip)
        m_response.primaryIp = ip;
}

// libcurl is C: nothing may unwind through it. Each callback catches whatever its work throws
// (std::bad_alloc above all, or a caller's sink or progress function) and fails the transfer.
size_t CurlTransfer::writeCallback(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    // Returning any count other than size times count makes libcurl fail the transfer with a write
    // error.
    const size_t bytes = size * count;
    // The body of a redirect that is followed is nobody's (libcurl drops it when it follows).
    if (transfer->m_redirectReply)
        return bytes;
    try {
        // A sink takes precedence over an output file and memory; it sees the current status and
        // the headers so far, and a false return aborts the transfer.
        if (transfer->m_request.bodySink) {
            long status = 0;
            curl_easy_getinfo(transfer->m_handle.get(), CURLINFO_RESPONSE_CODE, &status);
            return transfer->m_request.bodySink(data, bytes, static_cast<int32_t>(status),
                                                transfer->m_response.headers)
                       ? bytes
                       : 0;
        }
        if (transfer->m_output.isOpen()) {
            // A failed write (full disk) must fail the transfer, not pass as a complete download.
            return transfer->m_output.write(data, bytes) ? bytes : 0;
        }
        // admit counts the bytes against the cap; a refusal returns 0 to abort, and perform then
        // sees exceeded() and drops the body.
        if (!transfer->m_bodyCap.admit(bytes))
            return 0;
        transfer->m_response.body.append(data, bytes);
        return bytes;
    } catch (const std::exception& e) {
        transfer->m_callbackFailure = std::string("the body could not be taken: ") + e.what();
    } catch (...) {
        transfer->m_callbackFailure = "the body could not be taken";
    }
    // Reached only after an exception; returning 0 fails the transfer, and perform reports the
    // stored reason.
    return 0;
}

size_t CurlTransfer::headerCallback(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    const size_t bytes = size * count;
    try {
        transfer->takeHeaderLine(std::string(data, bytes));
        return bytes;
    } catch (...) {
        transfer->m_callbackFailure = "a header line could not be taken";
    }
    return 0;
}

void CurlTransfer::takeHeaderLine(std::string line)
{
    // libcurl passes each header line with its CRLF, and a bare CRLF ends one reply's head.
    if (line == "\r\n") {
        // The end of a reply's head: is it a redirect this transfer goes on to follow?
        long status = 0;
        curl_easy_getinfo(m_handle.get(), CURLINFO_RESPONSE_CODE, &status);
        // Only a reply with a Location header and a status the rules call a redirect is marked;
        // writeCallback then discards its body.
        m_redirectReply = m_response.headers.count("location") > 0 && network::isRedirect(m_rules, status);
        return;
    }
    if (line.size() >= 4 && line.compare(0, 5, "HTTP/") == 0) {
        // A new reply (after a redirect, or a 100 Continue): the headers are those of the last.
        m_response.headers.clear();
        return;
    }
    // The trailing CRLF is removed; a line without a colon is ignored.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
        line.resize(line.size() - 2);
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return;
    // Names are trimmed and lower-cased so a lookup of "location" matches any case; the value
    // keeps its leading space, so "Location: /a" stores " /a", and a repeated header keeps only
    // its last value.
    const std::string name = platform::asciiLower(platform::trimmed(line.substr(0, colon), " \t"));
    m_response.headers[name] = line.substr(colon + 1);
}

int CurlTransfer::progressCallback(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    // The abort check comes first, so it works even without a progress function; a non-zero return
    // makes libcurl stop the transfer.
    if (transfer->m_request.abortRequested())
        return 1;
    if (!transfer->m_request.progress)
        return 0;
    try {
        // A progress function returning false aborts the transfer.
        return transfer->m_request.progress(dlTotal, dlNow, ulTotal, ulNow) ? 0 : 1;
    } catch (...) {
        transfer->m_callbackFailure = "the progress function failed";
    }
    // A throwing progress function aborts the transfer as well.
    return 1;
}
