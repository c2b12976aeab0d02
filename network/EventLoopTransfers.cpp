#include "network/EventLoopTransfers.h"

#include "network/CurlHandle.h"
#include "network/TransferPolicy.h"
#include "network/TrustPolicy.h"

#include <curl/curl.h>

#include <algorithm>

namespace network {

using Clock = std::chrono::steady_clock;

struct EventLoopTransfers::Transfer
{
    std::unique_ptr<CurlHandle> handle;
    std::shared_ptr<const TrustPolicy> trust; // kept while the handle uses it
    curl_slist* headers = nullptr;
    Completion completion;
    LoopReply reply;
    Clock::time_point lastByte; // the start, then the last byte of the reply
    std::chrono::milliseconds idleLimit{0};
    uint64_t id = 0;
    BodyCap bodyCap;
    bool callbackFailed = false; // a callback caught an exception (no memory, most likely)

    ~Transfer() { curl_slist_free_all(headers); }
    void takeStatusLine(std::string line);
};

namespace {

constexpr size_t kIdleHandles = 4;

} // namespace

EventLoopTransfers::EventLoopTransfers(LoopHooks& hooks)
    : m_hooks(hooks), m_library(std::make_unique<CurlLibrary>())
{
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    // Without it every per-request handle would start with an empty TLS session cache: each new
    // connection (a service may close a kept-alive one after a few requests) would make a full
    // handshake. Only the host's thread uses it, so it needs no lock functions.
    m_share = curl_share_init();
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

EventLoopTransfers::~EventLoopTransfers()
{
    // The host may be going too (it often owns this object): it hears nothing more.
    m_hostGone = true;
    *m_alive = false;
    clear();
    curl_multi_cleanup(m_multi);
    curl_share_cleanup(m_share);
}

void EventLoopTransfers::setTrust(std::shared_ptr<const TrustPolicy> trust)
{
    m_trust = std::move(trust);
}

// libcurl is C: nothing may unwind through it. A callback that catches an exception (the host's
// hooks may run out of memory as well as anything) tells libcurl to fail what it was doing.
int EventLoopTransfers::onSocket(CURL*, std::intptr_t socket, int what, void* self, void*)
{
    if (static_cast<EventLoopTransfers*>(self)->m_hostGone)
        return 0;
    try {
        static_cast<EventLoopTransfers*>(self)->m_hooks.watchSocket(
            socket, what == CURL_POLL_IN || what == CURL_POLL_INOUT,
            what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    } catch (...) {
        return -1;
    }
    return 0;
}

int EventLoopTransfers::onTimer(CURLM*, long timeoutMs, void* self)
{
    // Only noted here: libcurl may not be called from inside its own callbacks; the host's timer
    // calls it from the loop.
    auto* transfers = static_cast<EventLoopTransfers*>(self);
    if (transfers->m_hostGone)
        return 0;
    transfers->m_curlTimer = timeoutMs >= 0;
    transfers->m_curlDeadline = Clock::now() + std::chrono::milliseconds(std::max(0L, timeoutMs));
    try {
        transfers->armTimer();
    } catch (...) {
        return -1;
    }
    return 0;
}

void EventLoopTransfers::armTimer()
{
    // One timer for libcurl's own and for the silences: libcurl limits the connection and the
    // whole transfer, not a silence, so that is watched here, from the earliest end of a silence.
    bool armed = m_curlTimer;
    Clock::time_point due = m_curlDeadline;
    for (const auto& active : m_active) {
        const Clock::time_point silenceEnd = active.second->lastByte + active.second->idleLimit;
        if (!armed || silenceEnd < due)
            due = silenceEnd;
        armed = true;
    }
    if (!armed) {
        m_hooks.setTimer(-1);
        return;
    }
    // Rounded up, so that the timer never comes back a moment before the end it waits for.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    m_hooks.setTimer(std::max<long>(0, static_cast<long>(left)));
}

void EventLoopTransfers::start(const LoopRequest& request, Completion completion)
{
    auto transfer = std::make_unique<Transfer>();
    if (m_idleHandles.empty()) {
        transfer->handle = std::make_unique<CurlHandle>();
    } else {
        transfer->handle = std::move(m_idleHandles.back());
        m_idleHandles.pop_back();
    }
    transfer->completion = std::move(completion);
    transfer->trust = m_trust;
    CURL* easy = transfer->handle->get();
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, m_share);
    TransferRules rules;
    rules.url = request.url;
    rules.post = request.post;
    rules.sendOnce = request.sendOnce;
    rules.maxBodyBytes = request.maxBodyBytes;
    applyTransferRules(easy, rules);
    transfer->bodyCap = BodyCap(request.maxBodyBytes);
    if (request.post) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    for (const std::string& header : request.headers)
        transfer->headers = curl_slist_append(transfer->headers, header.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    if (!request.acceptEncoding.empty())
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, request.acceptEncoding.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, ""); // no proxy from the environment
    if (request.connectLimit.count() > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectLimit.count()));
    if (request.totalLimit.count() > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalLimit.count()));
    if (m_trust)
        m_trust->applyTo(easy);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collectStatusLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    transfer->idleLimit = request.idleLimit.count() > 0 ? request.idleLimit : std::chrono::hours(24 * 365);
    transfer->lastByte = Clock::now();
    const uint64_t id = m_nextId++;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    transfer->id = id;
    m_active.emplace(id, std::move(transfer));
    curl_multi_add_handle(m_multi, easy);
    armTimer();
    // Sent now rather than from the next pass of the loop.
    drive(CURL_SOCKET_TIMEOUT, 0);
}

void EventLoopTransfers::socketReady(Socket socket, bool readable, bool writable)
{
    drive(static_cast<curl_socket_t>(socket),
          (readable ? CURL_CSELECT_IN : 0) | (writable ? CURL_CSELECT_OUT : 0));
}

void EventLoopTransfers::timeout()
{
    const Clock::time_point now = Clock::now();
    std::vector<uint64_t> silent;
    for (const auto& active : m_active) {
        if (active.second->lastByte + active.second->idleLimit <= now)
            silent.push_back(active.first);
    }
    // From the loop: libcurl is not inside a call of its own. A completion may have ended (or
    // started) transfers since the list was made: each is looked up again by its id.
    for (const uint64_t id : silent) {
        const auto found = m_active.find(id);
        if (found == m_active.end() || found->second->lastByte + found->second->idleLimit > now)
            continue;
        if (!finish(id, CURLE_OPERATION_TIMEDOUT))
            return;
    }
    // A host's timer counts whole milliseconds and may come back a fraction early: waiting out
    // that fraction would cost a millisecond on each of libcurl's short timeouts.
    if (m_curlTimer && m_curlDeadline <= now + std::chrono::milliseconds(1)) {
        m_curlTimer = false;
        if (!drive(CURL_SOCKET_TIMEOUT, 0))
            return;
    }
    armTimer();
}

bool EventLoopTransfers::drive(std::intptr_t socket, int events)
{
    int running = 0;
    curl_multi_socket_action(m_multi, static_cast<curl_socket_t>(socket), events, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        void* id = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &id);
        if (!finish(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id)), message->data.result))
            return false;
    }
    return true;
}

bool EventLoopTransfers::finish(uint64_t id, int curlCode)
{
    const auto found = m_active.find(id);
    if (found == m_active.end())
        return true;
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    m_active.erase(found);
    CURL* easy = transfer->handle->get();
    LoopReply& reply = transfer->reply;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_multi_remove_handle(m_multi, easy);
    reply.error = errorFromCurl(curlCode);
    if (transfer->bodyCap.exceeded() || curlCode == CURLE_FILESIZE_EXCEEDED)
        reply.error = transfer->bodyCap.error();
    else if (transfer->callbackFailed)
        reply.error.message = "the reply could not be taken (out of memory)";
    if (reply.error) {
        reply.body.clear();
        reply.body.shrink_to_fit();
    }
    // Kept for a later request: a new handle costs its buffers again.
    if (m_idleHandles.size() < kIdleHandles) {
        curl_easy_reset(easy);
        m_idleHandles.push_back(std::move(transfer->handle));
    }
    const std::shared_ptr<bool> alive = m_alive;
    transfer->completion(reply);
    return *alive;
}

void EventLoopTransfers::clear()
{
    for (auto& active : m_active)
        curl_multi_remove_handle(m_multi, active.second->handle->get());
    m_active.clear();
    m_idleHandles.clear();
    m_curlTimer = false;
    if (!m_hostGone)
        m_hooks.setTimer(-1);
}

size_t EventLoopTransfers::collectBody(char* data, size_t size, size_t count, void* transfer)
{
    auto* t = static_cast<Transfer*>(transfer);
    t->lastByte = Clock::now();
    if (!t->bodyCap.admit(size * count))
        return 0;
    try {
        t->reply.body.append(data, size * count);
    } catch (...) {
        t->callbackFailed = true;
        return 0;
    }
    return size * count;
}

size_t EventLoopTransfers::collectStatusLine(char* data, size_t size, size_t count, void* transfer)
{
    // "HTTP/1.1 500 Internal Server Error\r\n": the text after the code is the reason phrase.
    auto* t = static_cast<Transfer*>(transfer);
    t->lastByte = Clock::now();
    try {
        t->takeStatusLine(std::string(data, size * count));
    } catch (...) {
        t->callbackFailed = true;
        return 0;
    }
    return size * count;
}

void EventLoopTransfers::Transfer::takeStatusLine(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        reply.reason = second == std::string::npos ? std::string() : line.substr(second + 1);
    }
}

} // namespace network
