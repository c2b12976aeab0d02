#include "sdk/core/HttpTransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <deque>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

namespace sdk {

namespace {

struct Transfer
{
    QString url;
    QByteArray body;
    QPointer<QObject> context;
    HttpTransport::Completion completion;

    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    QByteArray received;
    QString reason;        // reason phrase of the last status line
    qint64 lastByteMs = 0; // on the engine's clock: the start, then the last byte of the reply
    qint64 idleMs = 0;
    QElapsedTimer* clock = nullptr; // the engine's
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer()
    {
        curl_slist_free_all(headers);
        if (easy)
            curl_easy_cleanup(easy);
    }
};

void noteByte(Transfer* transfer)
{
    transfer->lastByteMs = transfer->clock->elapsed();
}

size_t collectBody(char* data, size_t size, size_t count, void* transfer)
{
    static_cast<Transfer*>(transfer)->received.append(data, static_cast<int>(size * count));
    noteByte(static_cast<Transfer*>(transfer));
    return size * count;
}

size_t collectStatusLine(char* data, size_t size, size_t count, void* transfer)
{
    // "HTTP/1.1 500 Internal Server Error\r\n": the text after the code is the reason phrase.
    noteByte(static_cast<Transfer*>(transfer));
    const QByteArray line = QByteArray(data, static_cast<int>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        const int first = line.indexOf(' ');
        const int second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        static_cast<Transfer*>(transfer)->reason =
            second < 0 ? QString() : QString::fromLatin1(line.mid(second + 1));
    }
    return size * count;
}

// What the connections trust: the system's authorities (libcurl's built-in bundle and folder)
// and the installation's.
struct TrustSources
{
    QByteArray installed;  // PEM
    QByteArray bundle;     // file, may be empty
    QByteArray folder;     // hashed folder, may be empty
    bool storeHook = true; // the TLS back end lets us hand each connection a store
};

struct Trust
{
    std::shared_ptr<X509_STORE> store; // with the store hook
    QByteArray pem;                    // without it: the whole bundle for each connection
};

Trust makeTrust(const TrustSources& sources)
{
    Trust trust;
    if (!sources.storeHook) {
        if (!sources.installed.isEmpty()) {
            for (const QSslCertificate& certificate : QSslConfiguration::systemCaCertificates())
                trust.pem += certificate.toPem();
            trust.pem += sources.installed;
        }
        return trust;
    }
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return trust;
    if (!sources.bundle.isEmpty())
        X509_STORE_load_locations(store, sources.bundle.constData(), nullptr);
    if (!sources.folder.isEmpty())
        X509_STORE_load_locations(store, nullptr, sources.folder.constData());
    if (sources.bundle.isEmpty() && sources.folder.isEmpty())
        X509_STORE_set_default_paths(store);
    BIO* input = BIO_new_mem_buf(sources.installed.constData(), sources.installed.size());
    while (X509* certificate = PEM_read_bio_X509(input, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
    }
    BIO_free(input);
    // As libcurl sets up a store it fills itself: issuers from the store first, and an installed
    // intermediate authority ends a chain.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    ERR_clear_error(); // the end of the text, a missing folder: nothing to report
    trust.store.reset(store, X509_STORE_free);
    return trust;
}

CURLcode useTrustedStore(CURL*, void* sslContext, void* trust)
{
    X509_STORE* store = static_cast<Trust*>(trust)->store.get();
    if (!store || !X509_STORE_up_ref(store))
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store); // takes the reference
    return CURLE_OK;
}

} // namespace

// libcurl's multi interface with its sockets and timer watched by the host's event loop. Lives on
// the host's thread; every libcurl call is made there.
class HttpTransport::Engine : public QObject
{
public:
    Engine();

    void setTrust(const QByteArray& installed);
    void setLimits(const TransportLimits& limits) { m_limits = limits; }
    TransportLimits limits() const { return m_limits; }
    void post(std::unique_ptr<Transfer> transfer);
    void stop();

private:
    struct Watch
    {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static int onSocket(CURL*, curl_socket_t socket, int what, void* engine, void*);
    static int onTimer(CURLM*, long timeoutMs, void* engine);

    void buildTrust();
    void trustBuilt(quint64 generation, const Trust& trust);
    // `fromLoop`: called from the host's event loop itself (a socket, the timer, a queued call),
    // not from inside a post, so a finished transfer's completion may run at once.
    void start(std::unique_ptr<Transfer> transfer, bool fromLoop);
    void watch(curl_socket_t socket, int what);
    void watchFor(QSocketNotifier*& notifier, curl_socket_t socket, QSocketNotifier::Type type, bool wanted);
    void drive(curl_socket_t socket, int events, bool fromLoop);
    void finish(CURL* easy, CURLcode code, bool fromLoop);
    // libcurl has limits for the connection and the whole transfer, not for a silence: the engine
    // watches that itself, with one timer set to the earliest end of a silence.
    void checkSilences();
    void deliver(QPointer<QObject> context, Completion completion, const TransportResult& result,
                 bool fromLoop);

    CURLM* m_multi = nullptr;
    CURLSH* m_share = nullptr;
    QTimer m_timer;
    QTimer m_silenceTimer;
    QElapsedTimer m_clock;
    TransportLimits m_limits;
    std::unordered_map<curl_socket_t, Watch> m_sockets;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> m_active;
    std::deque<std::unique_ptr<Transfer>> m_waiting; // until the trust is ready
    static constexpr size_t kIdleHandles = 4;
    std::vector<CURL*> m_idleHandles;

    TrustSources m_sources;
    bool m_trustAsked = false;
    bool m_trustReady = false;
    quint64 m_trustGeneration = 0;
    Trust m_trust;
    std::thread m_builder;
    bool m_stopped = false;
};

HttpTransport::Engine::Engine()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    // Without it every per-request handle would start with an empty TLS session cache: each new
    // connection (a service may close a kept-alive one after a few requests) would make a full
    // handshake. Only this thread uses it, so it needs no lock functions.
    m_share = curl_share_init();
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);

    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0, true); });
    m_silenceTimer.setSingleShot(true);
    connect(&m_silenceTimer, &QTimer::timeout, this, [this] { checkSilences(); });
    m_clock.start();

    // libcurl's own defaults, and whether its TLS back end takes a store per connection.
    CURL* probe = curl_easy_init();
    char* bundle = nullptr;
    char* folder = nullptr;
    curl_easy_getinfo(probe, CURLINFO_CAINFO, &bundle);
    curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder);
    m_sources.bundle = bundle;
    m_sources.folder = folder;
    m_sources.storeHook = curl_easy_setopt(probe, CURLOPT_SSL_CTX_FUNCTION, useTrustedStore) == CURLE_OK;
    curl_easy_cleanup(probe);
}

int HttpTransport::Engine::onSocket(CURL*, curl_socket_t socket, int what, void* engine, void*)
{
    static_cast<Engine*>(engine)->watch(socket, what);
    return 0;
}

int HttpTransport::Engine::onTimer(CURLM*, long timeoutMs, void* engine)
{
    // Only noted here: libcurl may not be called from inside its own callbacks; the timer calls it
    // from the loop.
    QTimer& timer = static_cast<Engine*>(engine)->m_timer;
    if (timeoutMs < 0)
        timer.stop();
    else
        timer.start(static_cast<int>(timeoutMs));
    return 0;
}

void HttpTransport::Engine::setTrust(const QByteArray& installed)
{
    if (m_trustAsked && installed == m_sources.installed)
        return; // every setSDKParameters hands them in again
    m_sources.installed = installed;
    buildTrust();
}

void HttpTransport::Engine::buildTrust()
{
    // Reading and parsing the system's bundle takes milliseconds: it is done once, beside the
    // host, instead of for every connection as libcurl would (it caches its store only when no
    // authority folder is configured, and Debian's libcurl always has one).
    m_trustAsked = true;
    m_trustReady = false;
    const quint64 generation = ++m_trustGeneration;
    if (m_builder.joinable())
        m_builder.join();
    m_builder = std::thread([this, generation, sources = m_sources] {
        Trust trust = makeTrust(sources);
        QMetaObject::invokeMethod(
            this, [this, generation, trust] { trustBuilt(generation, trust); }, Qt::QueuedConnection);
    });
}

void HttpTransport::Engine::trustBuilt(quint64 generation, const Trust& trust)
{
    if (m_stopped || generation != m_trustGeneration)
        return; // a newer set is on its way
    // Connections already made keep the store they were given.
    m_trust = trust;
    m_trustReady = true;
    std::deque<std::unique_ptr<Transfer>> waiting;
    waiting.swap(m_waiting);
    for (std::unique_ptr<Transfer>& transfer : waiting)
        start(std::move(transfer), true);
}

void HttpTransport::Engine::post(std::unique_ptr<Transfer> transfer)
{
    if (m_stopped)
        return;
    if (!m_trustAsked)
        buildTrust();
    if (!m_trustReady) {
        m_waiting.push_back(std::move(transfer));
        return;
    }
    start(std::move(transfer), false);
}

void HttpTransport::Engine::start(std::unique_ptr<Transfer> transfer, bool fromLoop)
{
    CURL* easy = nullptr;
    if (m_idleHandles.empty()) {
        easy = curl_easy_init();
    } else {
        easy = m_idleHandles.back();
        m_idleHandles.pop_back();
    }
    transfer->easy = easy;
    const QByteArray url = transfer->url.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_SHARE, m_share);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(transfer->body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, transfer->body.constData());
    // Qt's request headers, in Qt's order (curl writes Host first, as Qt does).
    for (const QByteArray& header :
         {QByteArray("Content-Type: application/x-www-form-urlencoded"),
          "Content-Length: " + QByteArray::number(transfer->body.size()),
          QByteArray("Connection: Keep-Alive"), QByteArray("Accept-Encoding: gzip, deflate"),
          "Accept-Language: " + HttpTransport::acceptLanguage(), QByteArray("User-Agent: Mozilla/5.0"),
          QByteArray("Accept:"), QByteArray("Expect:")})
        transfer->headers = curl_slist_append(transfer->headers, header.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate"); // decodes what it announces
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, ""); // like Qt's default: no proxy from the environment
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connect.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_limits.total.count()));
    transfer->clock = &m_clock;
    transfer->idleMs = m_limits.idle.count();
    transfer->lastByteMs = m_clock.elapsed();
    // Redirects only to places at least as safe as the request's own.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                     QUrl(transfer->url).scheme() == QLatin1String("https") ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_POSTREDIR, CURL_REDIR_POST_ALL);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (m_sources.storeHook) {
        // The store made once; libcurl then loads no bundle of its own for each connection.
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, useTrustedStore);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &m_trust);
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
#if CURL_AT_LEAST_VERSION(7, 87, 0)
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L); // its cache would replace our store
#endif
    } else if (!m_trust.pem.isEmpty()) {
        curl_blob blob{m_trust.pem.data(), static_cast<size_t>(m_trust.pem.size()), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collectStatusLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    if (!m_silenceTimer.isActive() || m_silenceTimer.remainingTime() > transfer->idleMs)
        m_silenceTimer.start(static_cast<int>(transfer->idleMs));
    m_active.emplace(easy, std::move(transfer));
    curl_multi_add_handle(m_multi, easy);
    // Sent now rather than from the next pass of the loop.
    drive(CURL_SOCKET_TIMEOUT, 0, fromLoop);
}

void HttpTransport::Engine::watch(curl_socket_t socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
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
    watchFor(watch.read, socket, QSocketNotifier::Read, what & CURL_POLL_IN);
    watchFor(watch.write, socket, QSocketNotifier::Write, what & CURL_POLL_OUT);
}

void HttpTransport::Engine::watchFor(QSocketNotifier*& notifier, curl_socket_t socket,
                                     QSocketNotifier::Type type, bool wanted)
{
    if (notifier) {
        notifier->setEnabled(wanted);
        return;
    }
    if (!wanted)
        return;
    notifier = new QSocketNotifier(static_cast<qintptr>(socket), type, this);
    const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
    connect(notifier, &QSocketNotifier::activated, this,
            [this, socket, events] { drive(socket, events, true); });
}

void HttpTransport::Engine::drive(curl_socket_t socket, int events, bool fromLoop)
{
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg == CURLMSG_DONE)
            finish(message->easy_handle, message->data.result, fromLoop);
    }
}

void HttpTransport::Engine::finish(CURL* easy, CURLcode code, bool fromLoop)
{
    const auto found = m_active.find(easy);
    if (found == m_active.end())
        return;
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    m_active.erase(found);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(m_multi, easy);
    // Kept for a later request: a new handle costs its buffers again.
    if (m_idleHandles.size() < kIdleHandles) {
        curl_easy_reset(easy);
        m_idleHandles.push_back(easy);
        transfer->easy = nullptr;
    }

    TransportResult result;
    result.errorText = HttpTransport::qtErrorText(code, status, transfer->reason, transfer->url);
    if (code == CURLE_OK)
        result.body = transfer->received;
    deliver(std::move(transfer->context), std::move(transfer->completion), result, fromLoop);
}

void HttpTransport::Engine::checkSilences()
{
    const qint64 now = m_clock.elapsed();
    std::vector<CURL*> silent;
    qint64 next = -1;
    for (const auto& active : m_active) {
        const qint64 left = active.second->lastByteMs + active.second->idleMs - now;
        if (left <= 0)
            silent.push_back(active.first);
        else if (next < 0 || left < next)
            next = left;
    }
    if (next >= 0)
        m_silenceTimer.start(static_cast<int>(next));
    // Called from the loop: libcurl is not inside a call of its own.
    for (CURL* easy : silent)
        finish(easy, CURLE_OPERATION_TIMEDOUT, true);
}

void HttpTransport::Engine::deliver(QPointer<QObject> context, Completion completion,
                                    const TransportResult& result, bool fromLoop)
{
    // Never inside the post that started the request, nor inside another post (a completion may
    // well post again): from there, in a later pass of the loop. Called from the loop itself,
    // libcurl has returned and the completion runs now. The context is looked at only then.
    if (fromLoop) {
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
    m_timer.stop();
    m_silenceTimer.stop();
    for (auto& active : m_active)
        curl_multi_remove_handle(m_multi, active.first);
    m_active.clear();
    m_waiting.clear();
    for (CURL* easy : m_idleHandles)
        curl_easy_cleanup(easy);
    m_idleHandles.clear();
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

void HttpTransport::addTrustedAuthorities(const QList<QSslCertificate>& authorities)
{
    QByteArray installed;
    for (const QSslCertificate& certificate : authorities)
        installed += certificate.toPem();
    m_engine->setTrust(installed);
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

void HttpTransport::post(const QString& url, const QByteArray& body, QObject* context, Completion completion)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->url = url;
    transfer->body = body;
    transfer->context = context;
    transfer->completion = std::move(completion);
    // Only http and https go out; anything else fails as Qt fails it (a URL without a host, before
    // the game set the parameters, has no scheme at all).
    const QString scheme = QUrl(url).scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        const TransportResult result{{}, QStringLiteral("Protocol \"%1\" is unknown").arg(scheme)};
        QMetaObject::invokeMethod(
            m_engine,
            [transfer = std::shared_ptr<Transfer>(std::move(transfer)), result] {
                if (transfer->context)
                    transfer->completion(result);
            },
            Qt::QueuedConnection);
        return;
    }
    m_engine->post(std::move(transfer));
}

QString HttpTransport::qtErrorText(int curlCode, long httpStatus, const QString& reason, const QString& url)
{
    if (curlCode == CURLE_OK && httpStatus >= 400)
        return QStringLiteral("Error transferring %1 - server replied: %2").arg(url, reason);
    switch (curlCode) {
    case CURLE_OK:
        return QStringLiteral("Unknown error");
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("Protocol \"%1\" is unknown").arg(QUrl(url).scheme());
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Host %1 not found").arg(QUrl(url).host());
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Connection refused");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Socket operation timed out");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("SSL handshake failed");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("Connection closed");
    default:
        return QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(curlCode)));
    }
}

} // namespace sdk
