// How the web API client's posts and the windows' picture downloads travel: the network layer's
// transfers driven by the host's own event loop (Qt's socket notifiers and a timer), on the thread
// that posts (the host's). A post leaves at once, the reply is read when the loop sees it
// arrive, and the outcome is handed over in a later pass of that loop; no thread of the SDK sits
// between the game and the service, so a request costs no hand-over to another thread and back.
// Only the store of trusted authorities is made on a thread of its own (reading the system's
// bundle takes a while); transfers wait for it without holding the host.
//
// The request carries the same bytes the SDK always sent (Qt's request line and headers, in Qt's
// order) but leaves in one write with TCP_NODELAY, so a request is not held back by Nagle's
// algorithm waiting for the server's delayed acknowledgement. Transport failures are described
// by the network layer's typed error beside the HTTP status; errorText() gives the texts Qt's
// network access gives for them, which is what the SDK shows after "parse error:".
//
// No request waits for ever: each has the limits below, and one that runs over them fails like any
// other transport failure ("Socket operation timed out"), so the window that sent it says so and
// can be used again.
#pragma once

#include "network/Error.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

namespace sdk {

// How long one request of the SDK may take: to connect (including the TLS handshake), without a
// byte of the reply arriving, and in all. The picture downloads of the windows keep to the same.
struct TransportLimits
{
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds idle{30000};
    std::chrono::milliseconds total{60000};
};

struct TransportResult
{
    QString url;
    network::Error error; // false when a reply came, whatever its status
    long status = 0;      // the HTTP status; 0 when no reply came
    QString reason;       // the reason phrase of the reply's status line
    QByteArray body;      // the reply's body (empty on a transport failure)

    // A reply that is not an HTTP error.
    bool succeeded() const { return !error && status > 0 && status < 400; }
    // Qt's text for the outcome; "Unknown error" when there was no failure.
    QString errorText() const;
};

class HttpTransport
{
public:
    using Completion = std::function<void(const TransportResult&)>;

    // The process-wide transport, made on (and bound to) the thread that first asks for it: the
    // host's, which owns the application object.
    static HttpTransport& instance();

    // The installation's certificate authorities (a PEM file), trusted for HTTPS besides the
    // system's; replaces the earlier ones. Empty: the system's only.
    void setExtraCaFile(const QString& caFile);

    // How a post may travel. A post that creates or sends something (an order, a verification
    // code, an account) goes on a connection of its own: on a kept-alive connection that the
    // service closes before it answers, libcurl would send it a second time.
    enum class Delivery
    {
        MayReuseConnection,
        SendOnce,
    };

    // The most a reply may be: the service's JSON, and a window's picture.
    static constexpr uint64_t kMaxReplyBytes = uint64_t(1) << 20;
    static constexpr uint64_t kMaxPictureBytes = uint64_t(4) << 20;

    // Posts `body` as a form to `url`; a redirect is the reply (the body goes to no other place).
    // `completion` runs exactly once, on the host's thread, from a later pass of its event loop;
    // not at all when `context` is gone by then. A reply over kMaxReplyBytes fails as too large.
    void post(const QString& url, const QByteArray& body, QObject* context, Completion completion,
              Delivery delivery = Delivery::MayReuseConnection);
    // Downloads `url` (a picture of a window), answered as a post is; it follows redirects to
    // places at least as safe, and a picture over kMaxPictureBytes fails as too large.
    void get(const QString& url, QObject* context, Completion completion);

    // The limits of every request started from now on. Tests set short ones; the product keeps the
    // defaults.
    static TransportLimits limits();
    static void setLimits(const TransportLimits& limits);

    // Drops what is still out (at the application object's end); later posts are never answered.
    void stop();

    // Qt's Accept-Language for this system's locale.
    static QByteArray acceptLanguage();

    class Engine;

private:
    HttpTransport();
    Engine* m_engine; // lives as long as the process
};

} // namespace sdk
