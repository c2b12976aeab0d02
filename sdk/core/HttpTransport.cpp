#include "sdk/core/HttpTransport.h"

#include "network/EventLoopTransfers.h"
#include "network/TrustPolicy.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <memory>
#include <thread>
#include <unordered_map>

namespace sdk {

namespace {

struct Pending
{
    network::LoopRequest request;
    QString url;
    QPointer<QObject> context;
    HttpTransport::Completion completion;
};

} // namespace

// The network layer's event-loop transfers with their sockets and timer watched by Qt. Lives on the
// host's thread; every call into the network layer is made there.
class HttpTransport::Engine : public QObject, private network::LoopHooks
{
public:
    Engine();

    void setExtraCaFile(const QString& caFile);
    void setLimits(const TransportLimits& limits) { m_limits = limits; }
    TransportLimits limits() const { return m_limits; }
    void send(Pending pending);
    void stop();

private:
    struct Watch
    {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    void watchSocket(network::Socket socket, bool read, bool write) override;
    void setTimer(long ms) override;
    void watchFor(QSocketNotifier*& notifier, network::Socket socket, QSocketNotifier::Type type,
                  bool wanted);

    void buildTrust();
    void trustBuilt(quint64 generation, std::shared_ptr<const network::TrustPolicy> trust);
    void start(Pending pending);
    void deliver(QPointer<QObject> context, Completion completion, const TransportResult& result);

    network::EventLoopTransfers m_transfers;
    QTimer m_timer;
    TransportLimits m_limits;
    std::unordered_map<network::Socket, Watch> m_sockets;
    std::deque<Pending> m_waiting; // until the trust is ready
    // Inside a post (not called from the loop itself): a transfer that ends at once is answered
    // from a later pass of the loop.
    bool m_inPost = false;

    QString m_caFile;
    QByteArray m_extraPem;
    bool m_trustAsked = false;
    quint64 m_trustGeneration = 0;
    std::thread m_builder;
    bool m_stopped = false;
};

HttpTransport::Engine::Engine() : m_transfers(*this)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_transfers.timeout(); });
}

void HttpTransport::Engine::watchSocket(network::Socket socket, bool read, bool write)
{
    if (!read && !write) {
        const auto found = m_sockets.find(socket);
        if (found == m_sockets.end())
            return;
        // Possibly inside the notifier's own signal: switched off now, deleted later.
        for (QSocketNotifier* notifier : {found->second.read, found->second.write}) {
            if (notifier) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
        }
        m_sockets.erase(found);
        return;
    }
    Watch& watch = m_sockets[socket];
    watchFor(watch.read, socket, QSocketNotifier::Read, read);
    watchFor(watch.write, socket, QSocketNotifier::Write, write);
}

void HttpTransport::Engine::watchFor(QSocketNotifier*& notifier, network::Socket socket,
                                     QSocketNotifier::Type type, bool wanted)
{
    if (notifier) {
        notifier->setEnabled(wanted);
        return;
    }
    if (!wanted)
        return;
    notifier = new QSocketNotifier(static_cast<qintptr>(socket), type, this);
    const bool readable = type == QSocketNotifier::Read;
    connect(notifier, &QSocketNotifier::activated, this,
            [this, socket, readable] { m_transfers.socketReady(socket, readable, !readable); });
}

void HttpTransport::Engine::setTimer(long ms)
{
    if (ms < 0)
        m_timer.stop();
    else
        m_timer.start(static_cast<int>(ms));
}

void HttpTransport::Engine::setExtraCaFile(const QString& caFile)
{
    QByteArray pem;
    if (!caFile.isEmpty()) {
        QFile file(caFile);
        if (file.open(QIODevice::ReadOnly))
            pem = file.readAll();
    }
    if (m_trustAsked && caFile == m_caFile && pem == m_extraPem)
        return; // every setSDKParameters hands them in again
    m_caFile = caFile;
    m_extraPem = pem;
    buildTrust();
}

void HttpTransport::Engine::buildTrust()
{
    // Reading and parsing the system's store takes milliseconds: it is done once, beside the host.
    m_trustAsked = true;
    m_transfers.setTrust(nullptr);
    const quint64 generation = ++m_trustGeneration;
    if (m_builder.joinable())
        m_builder.join();
    m_builder = std::thread([this, generation, pem = m_extraPem.toStdString()] {
        std::shared_ptr<const network::TrustPolicy> trust = network::TrustPolicy::make(pem);
        QMetaObject::invokeMethod(
            this, [this, generation, trust] { trustBuilt(generation, trust); }, Qt::QueuedConnection);
    });
}

void HttpTransport::Engine::trustBuilt(quint64 generation, std::shared_ptr<const network::TrustPolicy> trust)
{
    if (m_stopped || generation != m_trustGeneration)
        return; // a newer set is on its way
    if (!m_caFile.isEmpty() && trust->extraAuthorities() == 0)
        qWarning() << "sdkSettings: no certificate authority could be read from" << m_caFile;
    // Connections already made keep the trust they were given.
    m_transfers.setTrust(std::move(trust));
    std::deque<Pending> waiting;
    waiting.swap(m_waiting);
    for (Pending& pending : waiting)
        start(std::move(pending));
}

void HttpTransport::Engine::send(Pending pending)
{
    if (m_stopped)
        return;
    if (!m_trustAsked)
        buildTrust();
    if (!m_transfers.hasTrust()) {
        m_waiting.push_back(std::move(pending));
        return;
    }
    const bool outer = m_inPost;
    m_inPost = true;
    start(std::move(pending));
    m_inPost = outer;
}

void HttpTransport::Engine::start(Pending pending)
{
    pending.request.connectLimit = m_limits.connect;
    pending.request.idleLimit = m_limits.idle;
    pending.request.totalLimit = m_limits.total;
    m_transfers.start(pending.request,
                      [this, url = pending.url, context = pending.context,
                       completion = std::move(pending.completion)](network::LoopReply& reply) {
                          TransportResult result;
                          result.url = url;
                          result.error = std::move(reply.error);
                          result.status = reply.status;
                          result.reason = QString::fromLatin1(reply.reason.c_str());
                          result.body = QByteArray::fromStdString(reply.body);
                          deliver(context, completion, result);
                      });
}

void HttpTransport::Engine::deliver(QPointer<QObject> context, Completion completion,
                                    const TransportResult& result)
{
    // Never inside the post that started the request, nor inside another post (a completion may
    // well post again): from there, in a later pass of the loop. Called from the loop itself,
    // the network layer has returned and the completion runs now. The context is looked at only
    // then.
    if (!m_inPost) {
        if (context && !m_stopped)
            completion(result);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, context, completion = std::move(completion), result] {
            if (context && !m_stopped)
                completion(result);
        },
        Qt::QueuedConnection);
}

void HttpTransport::Engine::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_transfers.clear();
    m_waiting.clear();
    if (m_builder.joinable())
        m_builder.join();
}

HttpTransport& HttpTransport::instance()
{
    // Never destroyed, like the client that uses it: replies may still be out at the end.
    static HttpTransport* transport = new HttpTransport;
    return *transport;
}

HttpTransport::HttpTransport() : m_engine(new Engine)
{
    // Nothing is answered once the application object is gone, and no transfer is left running
    // while the process tears down the TLS library.
    if (QCoreApplication::instance())
        qAddPostRoutine([] { instance().stop(); });
}

TransportLimits HttpTransport::limits()
{
    return instance().m_engine->limits();
}

void HttpTransport::setLimits(const TransportLimits& limits)
{
    instance().m_engine->setLimits(limits);
}

void HttpTransport::stop()
{
    m_engine->stop();
}

void HttpTransport::setExtraCaFile(const QString& caFile)
{
    m_engine->setExtraCaFile(caFile);
}

QByteArray HttpTransport::acceptLanguage()
{
    // As Qt's HTTP client builds it.
    const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (locale == QLatin1String("C"))
        return "en,*";
    if (locale.startsWith(QLatin1String("en-")))
        return (locale + QLatin1String(",*")).toLatin1();
    return (locale + QLatin1String(",en,*")).toLatin1();
}

namespace {

// Only http and https go out; anything else fails as Qt fails it (a URL without a host, before the
// game set the parameters, has no scheme at all). True when the request may leave.
bool answerUnknownScheme(const QString& url, HttpTransport::Engine* engine, QObject* context,
                         HttpTransport::Completion& completion)
{
    const QString scheme = QUrl(url).scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    TransportResult result;
    result.url = url;
    result.error = {network::ErrorCode::UnsupportedProtocol, "unsupported scheme"};
    QMetaObject::invokeMethod(
        static_cast<QObject*>(engine),
        [context = QPointer<QObject>(context), completion = std::move(completion), result] {
            if (context)
                completion(result);
        },
        Qt::QueuedConnection);
    return false;
}

} // namespace

void HttpTransport::post(const QString& url, const QByteArray& body, QObject* context, Completion completion,
                         Delivery delivery)
{
    if (!answerUnknownScheme(url, m_engine, context, completion))
        return;
    Pending pending{{}, url, context, std::move(completion)};
    network::LoopRequest& request = pending.request;
    request.url = url.toStdString();
    request.post = true;
    request.body = body.toStdString();
    // Qt's request headers, in Qt's order (curl writes Host first, as Qt does).
    request.headers = {"Content-Type: application/x-www-form-urlencoded",
                       "Content-Length: " + std::to_string(body.size()),
                       "Connection: Keep-Alive",
                       "Accept-Encoding: gzip, deflate",
                       "Accept-Language: " + acceptLanguage().toStdString(),
                       "User-Agent: Mozilla/5.0",
                       "Accept:",
                       "Expect:"};
    request.acceptEncoding = "gzip, deflate"; // decodes what it announces
    request.sendOnce = delivery == Delivery::SendOnce;
    request.maxBodyBytes = kMaxReplyBytes;
    m_engine->send(std::move(pending));
}

void HttpTransport::get(const QString& url, QObject* context, Completion completion)
{
    if (!answerUnknownScheme(url, m_engine, context, completion))
        return;
    Pending pending{{}, url, context, std::move(completion)};
    network::LoopRequest& request = pending.request;
    request.url = url.toStdString();
    request.headers = {"Connection: Keep-Alive", "Accept-Encoding: gzip, deflate",
                       "Accept-Language: " + acceptLanguage().toStdString(), "User-Agent: Mozilla/5.0"};
    request.acceptEncoding = "gzip, deflate";
    request.maxBodyBytes = kMaxPictureBytes;
    m_engine->send(std::move(pending));
}

QString TransportResult::errorText() const
{
    if (!error)
        return status >= 400 ? QStringLiteral("Error transferring %1 - server replied: %2").arg(url, reason)
                             : QStringLiteral("Unknown error");
    switch (error.code) {
    case network::ErrorCode::InvalidUrl:
    case network::ErrorCode::UnsupportedProtocol:
        return QStringLiteral("Protocol \"%1\" is unknown").arg(QUrl(url).scheme());
    case network::ErrorCode::HostNotFound:
        return QStringLiteral("Host %1 not found").arg(QUrl(url).host());
    case network::ErrorCode::ConnectionRefused:
        return QStringLiteral("Connection refused");
    case network::ErrorCode::TimedOut:
        return QStringLiteral("Socket operation timed out");
    case network::ErrorCode::TlsFailure:
        return QStringLiteral("SSL handshake failed");
    case network::ErrorCode::ConnectionClosed:
        return QStringLiteral("Connection closed");
    case network::ErrorCode::TooLarge:
        return QStringLiteral("Reply too large");
    default:
        return QString::fromStdString(error.message);
    }
}

} // namespace sdk
