#include "network/TransferPolicy.h"

#include "platform/AsciiText.h"

#include <curl/curl.h>

namespace network {

std::string curlScheme(const std::string& url)
{
    // The scheme libcurl will use, not the text's first letters: it reads "https:/host" (one
    // slash) as https, and a URL without a scheme as http.
    std::string scheme;
    CURLU* parsed = curl_url();
    if (!parsed)
        return scheme;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) ==
        CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &text, 0) == CURLUE_OK && text) {
            scheme = platform::asciiLower(text);
            curl_free(text);
        }
    }
    curl_url_cleanup(parsed);
    return scheme;
}

void applyTransferRules(CURL* handle, const TransferRules& rules)
{
    // Only the web: no file:// read from the disk, no ftp:// a redirect could lead to.
    const bool https = curlScheme(rules.url) == "https";
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                     https && rules.httpsRedirectsOnly ? "https" : "http,https");
    // A posted body goes to the place the caller named and nowhere else: libcurl would send it
    // again to whatever host a 307 or 308 names (a signed login, a password), so a post takes a
    // redirect as its reply.
    if (rules.maxRedirects == 0 || rules.post || rules.followedHere) {
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    } else {
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, rules.maxRedirects);
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, rules.sendOnce ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, rules.sendOnce ? 1L : 0L);
    // libcurl refuses a reply whose announced length is over the cap before a byte of it is read;
    // the body's running count (BodyCap) catches the rest.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(rules.maxBodyBytes));
}

namespace {

// Lower-cased scheme, host and port of `url` ("" when libcurl cannot read it).
std::string originOf(const std::string& url)
{
    std::string origin;
    CURLU* parsed = curl_url();
    if (!parsed)
        return origin;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) ==
        CURLUE_OK) {
        for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
            char* text = nullptr;
            if (curl_url_get(parsed, part, &text, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0) ==
                    CURLUE_OK &&
                text) {
                origin += platform::asciiLower(text);
                curl_free(text);
            }
            origin += '|';
        }
    }
    curl_url_cleanup(parsed);
    return origin;
}

} // namespace

bool sameOrigin(const std::string& a, const std::string& b)
{
    const std::string origin = originOf(a);
    return !origin.empty() && origin == originOf(b);
}

bool isRedirect(const TransferRules& rules, long status)
{
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    return redirect && rules.maxRedirects != 0 && !rules.post;
}

bool followedRedirect(const TransferRules& rules, long status, const std::string& target, Error& refusal)
{
    refusal = Error();
    if (!isRedirect(rules, status) || target.empty())
        return false;
    const std::string scheme = curlScheme(target);
    const bool https = curlScheme(rules.url) == "https";
    if ((scheme != "http" && scheme != "https") || (https && rules.httpsRedirectsOnly && scheme != "https")) {
        refusal = {ErrorCode::UnsupportedProtocol, "a redirect to a scheme not allowed: " + scheme};
        return false;
    }
    return true;
}

Error BodyCap::error() const
{
    return {ErrorCode::TooLarge, "the reply is larger than " + std::to_string(m_max) + " bytes"};
}

std::string logExcerpt(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    // Not inside a UTF-8 sequence: back to its first byte when the cut falls into one.
    size_t cut = limit;
    while (cut > 0 && limit - cut < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes in all)";
}

} // namespace network
