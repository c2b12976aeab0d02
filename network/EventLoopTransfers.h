// Transfers driven by a host's own event loop instead of a thread of ours: the host watches the
// sockets and runs the one timer the transfers ask for, and calls back when a socket is ready or
// the timer is up. Every call happens on the host's thread; nothing here knows the host's
// framework (the SDK drives it with Qt's socket notifiers and a timer).
//
// Each request has three limits: to connect (the TLS handshake included), without a byte of the
// reply arriving, and in all. One that runs over a limit ends with ErrorCode::TimedOut.
#pragma once

#include "network/Error.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

typedef void CURL;
typedef void CURLM;
typedef void CURLSH;

namespace network {

class CurlHandle;
class CurlLibrary;
class TrustPolicy;

using Socket = std::intptr_t;

// What the host's event loop does for the transfers.
class LoopHooks
{
public:
    virtual ~LoopHooks() = default;
    // Watches `socket` for reading and for writing as asked (neither: stops watching it; the
    // socket may already be closed then).
    virtual void watchSocket(Socket socket, bool read, bool write) = 0;
    // Calls EventLoopTransfers::timeout() after `ms` milliseconds (0: at the loop's next pass),
    // replacing the earlier request; negative: no timer.
    virtual void setTimer(long ms) = 0;
};

struct LoopRequest
{
    std::string url;
    bool post = false;
    std::string body;                 // the form of a post
    std::vector<std::string> headers; // "Name: value" lines in order; "Name:" drops one libcurl adds
    std::string acceptEncoding;       // announced and decoded; empty: none
    // A post never follows a redirect (the redirect is its reply); a GET follows redirects to
    // places at least as safe as its own URL.
    // The request creates or sends something (an order, a verification code): it goes on a
    // connection of its own and is never sent twice (network/TransferPolicy.h).
    bool sendOnce = false;
    // The most bytes of the reply's body, as decoded; a reply over it ends with
    // ErrorCode::TooLarge and no body.
    uint64_t maxBodyBytes = uint64_t(8) << 20;
    std::chrono::milliseconds connectLimit{10000};
    std::chrono::milliseconds idleLimit{30000};
    std::chrono::milliseconds totalLimit{60000};
};

struct LoopReply
{
    Error error;
    long status = 0;    // the HTTP status, 0 when no reply came
    std::string reason; // the reason phrase of the last status line
    std::string body;   // empty when there is an error
};

class EventLoopTransfers
{
public:
    using Completion = std::function<void(LoopReply&)>;

    explicit EventLoopTransfers(LoopHooks& hooks);
    ~EventLoopTransfers();
    EventLoopTransfers(const EventLoopTransfers&) = delete;
    EventLoopTransfers& operator=(const EventLoopTransfers&) = delete;

    // The trust of the connections made from now on (connections already made keep theirs).
    void setTrust(std::shared_ptr<const TrustPolicy> trust);
    bool hasTrust() const { return m_trust != nullptr; }

    // Starts `request`; `completion` runs exactly once, from inside this call or a later call of
    // start, socketReady or timeout (never after clear or the destructor).
    //
    // What a completion may do: start requests, run a nested event loop that calls socketReady
    // and timeout (a game's modal message box), clear, or destroy this object. The call that ran
    // the completion notices and touches nothing of a destroyed object afterwards, and a
    // transfer started meanwhile is never taken for one that ended (each is known by an id of its
    // own, not by its libcurl handle, which is reused).
    void start(const LoopRequest& request, Completion completion);
    void socketReady(Socket socket, bool readable, bool writable);
    void timeout();
    // Drops every transfer without completing it.
    void clear();

private:
    struct Transfer;

    static int onSocket(CURL*, std::intptr_t socket, int what, void* self, void*);
    static int onTimer(CURLM*, long timeoutMs, void* self);
    static size_t collectBody(char* data, size_t size, size_t count, void* transfer);
    static size_t collectStatusLine(char* data, size_t size, size_t count, void* transfer);
    // Lets libcurl act and ends what it finished; false when a completion destroyed this object.
    bool drive(std::intptr_t socket, int events);
    // Ends the transfer `id` with `curlCode` and runs its completion; false when this object was
    // destroyed by it (the caller then returns at once).
    bool finish(uint64_t id, int curlCode);
    void armTimer();

    LoopHooks& m_hooks;
    std::unique_ptr<CurlLibrary> m_library;
    CURLM* m_multi = nullptr;
    CURLSH* m_share = nullptr;
    std::shared_ptr<const TrustPolicy> m_trust;
    std::unordered_map<uint64_t, std::unique_ptr<Transfer>> m_active; // by id
    uint64_t m_nextId = 1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // false once destroyed
    std::vector<std::unique_ptr<CurlHandle>> m_idleHandles;
    bool m_hostGone = false;
    bool m_curlTimer = false;
    std::chrono::steady_clock::time_point m_curlDeadline;
};

} // namespace network
