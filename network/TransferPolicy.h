// The rules every libcurl transfer of the product follows, in one place for both engines (the
// launcher's synchronous client and the transfers a host's event loop drives): which schemes a
// request and its redirects may use, whether redirects are followed at all, whether a kept-alive
// connection may carry the request, and how much of a reply may be held in memory.
#pragma once

#include "network/Error.h"

#include <cstddef>
#include <cstdint>
#include <string>

typedef void CURL;

namespace network {

// What a transfer asks of the rules.
struct TransferRules
{
    std::string url;
    // 0: a redirect is the reply; -1: followed without a limit; else at most that many.
    long maxRedirects = -1;
    // The request carries a body (a post, a form): a redirect is then its reply, never followed.
    bool post = false;
    // A redirect from an https URL may only lead to another https URL.
    bool httpsRedirectsOnly = true;
    // The request creates or sends something (an order, a verification code): it goes on a
    // connection of its own, so that libcurl never sends it a second time because a kept-alive
    // connection closed before the reply (it may well have reached the service the first time).
    bool sendOnce = false;
    // The engine follows redirects itself (followedRedirect below), so that what the caller set
    // for one host (headers, cookies, a referrer) never reaches another: libcurl is told not to.
    bool followedHere = false;
    // The reply's body bytes, as decoded, that may be held in memory; 0: no cap (the body goes to
    // a file or a sink of the caller's).
    uint64_t maxBodyBytes = 0;
};

// The scheme of `url` as libcurl itself reads it (lower case; "https" for "HTTPS:/host/x", which
// libcurl takes as https); empty when libcurl cannot read the URL.
std::string curlScheme(const std::string& url);

// Sets the options of `rules` on `handle`: the schemes allowed (http and https only, https alone
// for an https URL, and for its redirects when asked), redirects (never for a post), a fresh connection for a
// request sent once, and the size cap.
void applyTransferRules(CURL* handle, const TransferRules& rules);

// For an engine that follows redirects itself: whether a reply with `status` that names `target`
// is followed under `rules` from `current`. False with `refusal` set (UnsupportedProtocol: a
// scheme the rules do not allow) when it must end the transfer, false without one when the reply
// is simply the answer (no redirect status, no target, redirects off or a post).
bool followedRedirect(const TransferRules& rules, long status, const std::string& target, Error& refusal);

// `status` is a redirect the rules follow (its target still to be checked by followedRedirect).
bool isRedirect(const TransferRules& rules, long status);

// Scheme, host and port of both URLs are the same (as libcurl reads them).
bool sameOrigin(const std::string& a, const std::string& b);

// The most redirects followed when the request sets no limit: a loop must end.
constexpr long kMaxRedirectsFollowed = 50;

// The running count of a reply's decoded body bytes against its cap: libcurl checks the cap only
// against a Content-Length it is told, which neither a compressed reply (1 MB of gzip can inflate
// to a GiB) nor a reply without a length reveals.
class BodyCap
{
public:
    explicit BodyCap(uint64_t maxBytes = 0) : m_max(maxBytes) {}

    // Counts `bytes` more; false once the body is over its cap (and from then on).
    bool admit(size_t bytes)
    {
        m_count += bytes;
        m_exceeded = m_exceeded || (m_max > 0 && m_count > m_max);
        return !m_exceeded;
    }
    bool exceeded() const { return m_exceeded; }
    uint64_t maxBytes() const { return m_max; }
    // The error of a reply over its cap.
    Error error() const;

private:
    uint64_t m_max = 0;
    uint64_t m_count = 0;
    bool m_exceeded = false;
};

// What a log keeps of a reply: the whole text when it is short, else its first `limit` bytes (cut
// before a UTF-8 sequence that would not fit) and how long the text was.
std::string logExcerpt(const std::string& text, size_t limit = 2048);

} // namespace network
