#include "sdk/core/HttpTransport.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <QSslConfiguration>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace sdk {

namespace {

struct Transfer
{
    QString url;
    QByteArray body;
    QPointer<QObject> context;
    HttpTransport::Completion completion;

    // Filled on the worker thread.
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    QByteArray received;
    QString reason; // reason phrase of the last status line
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

size_t collectBody(char* data, size_t size, size_t count, void* transfer)
{
    static_cast<Transfer*>(transfer)->received.append(data, static_cast<int>(size * count));
    return size * count;
}

size_t collectStatusLine(char* data, size_t size, size_t count, void* transfer)
{
    // "HTTP/1.1 500 Internal Server Error\r\n": the text after the code is the reason phrase.
    const QByteArray line = QByteArray(data, static_cast<int>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        const int first = line.indexOf(' ');
        const int second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        static_cast<Transfer*>(transfer)->reason =
            second < 0 ? QString() : QString::fromLatin1(line.mid(second + 1));
    }
    return size * count;
}

// Gives the connection the worker's store of trusted authorities (OpenSSL back end).
CURLcode useTrustedStore(CURL*, void* sslContext, void* worker);

} // namespace

struct HttpTransport::Worker
{
    // Shared with the host's thread, under `mutex`.
    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> queue;
    QByteArray extraAuthorities; // PEM, the installation's
    bool trustChanged = false;

    // The worker thread's own.
    QByteArray trustedPem;       // the installation's authorities the store below was made with
    X509_STORE* store = nullptr; // the system's and the installation's, made when first needed
    QByteArray allAuthorities;   // PEM of the same, for a TLS back end without the store hook
    CURLM* multi = nullptr;
    CURLSH* share = nullptr; // TLS sessions and host names, kept across the per-request handles

    std::thread thread;
    QObject* receiver = nullptr; // on the host's thread, never destroyed
    std::atomic<bool> stopping{false};

    using Completion = HttpTransport::Completion;
    void deliver(QPointer<QObject> context, Completion completion, const TransportResult& result);

    void run();
    void takeTrust();
    X509_STORE* trustedStore(CURL* easy);
    void start(Transfer& transfer);
    void finish(std::unique_ptr<Transfer> transfer, CURLcode code);
};

HttpTransport& HttpTransport::instance()
{
    // Never destroyed, like the client that uses it: transfers may still be out at the end.
    static HttpTransport* transport = new HttpTransport;
    return *transport;
}

HttpTransport::HttpTransport() : m_worker(std::make_shared<Worker>())
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_worker->multi = curl_multi_init();
    // Only the worker thread uses the share, so it needs no lock functions. Without it every
    // per-request handle would start with an empty TLS session cache: each new connection (the
    // service closes a kept-alive one after a few requests) would make a full handshake.
    m_worker->share = curl_share_init();
    curl_share_setopt(m_worker->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(m_worker->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    m_worker->receiver = new QObject; // lives on the thread that made the transport: the host's
    std::shared_ptr<Worker> worker = m_worker;
    m_worker->thread = std::thread([worker] { worker->run(); });
    // The worker ends with the application object: nothing may be posted to a host that is gone,
    // and no transfer may still run while the process tears down the TLS library.
    if (QCoreApplication::instance())
        qAddPostRoutine([] { instance().stop(); });
}

void HttpTransport::stop()
{
    if (m_worker->stopping.exchange(true))
        return;
    curl_multi_wakeup(m_worker->multi);
    if (m_worker->thread.joinable())
        m_worker->thread.join();
}

void HttpTransport::addTrustedAuthorities(const QList<QSslCertificate>& authorities)
{
    QByteArray extra;
    for (const QSslCertificate& certificate : authorities)
        extra += certificate.toPem();
    std::lock_guard<std::mutex> lock(m_worker->mutex);
    if (extra == m_worker->extraAuthorities)
        return; // every setSDKParameters hands them in again
    m_worker->extraAuthorities = extra;
    m_worker->trustChanged = true;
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
    // Only http and https go out; anything else fails as Qt fails it (a URL without a host, before
    // the game set the parameters, has no scheme at all).
    const QString scheme = QUrl(url).scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        const TransportResult result{{}, QStringLiteral("Protocol \"%1\" is unknown").arg(scheme)};
        m_worker->deliver(QPointer<QObject>(context), std::move(completion), result);
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->url = url;
    transfer->body = body;
    transfer->context = context;
    transfer->completion = std::move(completion);
    {
        std::lock_guard<std::mutex> lock(m_worker->mutex);
        m_worker->queue.push_back(std::move(transfer));
    }
    curl_multi_wakeup(m_worker->multi);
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

namespace {

CURLcode useTrustedStore(CURL* easy, void* sslContext, void* worker)
{
    X509_STORE* store = static_cast<HttpTransport::Worker*>(worker)->trustedStore(easy);
    if (!store || !X509_STORE_up_ref(store))
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store); // takes the reference
    return CURLE_OK;
}

} // namespace

void HttpTransport::Worker::takeTrust()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!trustChanged)
        return;
    trustChanged = false;
    trustedPem = extraAuthorities;
    if (store)
        X509_STORE_free(store); // connections made with it keep their own reference
    store = nullptr;
    allAuthorities.clear();
}

X509_STORE* HttpTransport::Worker::trustedStore(CURL* easy)
{
    // Made once rather than per connection: reading and parsing the system's bundle takes several
    // milliseconds, and libcurl caches it only when no authority folder is configured (Debian's
    // libcurl always has one).
    if (store)
        return store;
    store = X509_STORE_new();
    if (!store)
        return nullptr;
    // The same authorities libcurl trusts by default: its built-in bundle and folder.
    char* bundle = nullptr;
    char* folder = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CAINFO, &bundle);
    curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder);
    if (bundle)
        X509_STORE_load_locations(store, bundle, nullptr);
    if (folder)
        X509_STORE_load_locations(store, nullptr, folder);
    if (!bundle && !folder)
        X509_STORE_set_default_paths(store);
    BIO* input = BIO_new_mem_buf(trustedPem.constData(), trustedPem.size());
    while (X509* certificate = PEM_read_bio_X509(input, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
    }
    BIO_free(input);
    // As libcurl sets up a store it fills itself: issuers from the store first, and an installed
    // intermediate authority ends a chain.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    ERR_clear_error(); // the end of the text, a missing folder: nothing to report
    return store;
}

void HttpTransport::Worker::start(Transfer& transfer)
{
    CURL* easy = curl_easy_init();
    transfer.easy = easy;
    const QByteArray url = transfer.url.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(transfer.body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, transfer.body.constData());
    // Qt's request headers, in Qt's order (curl writes Host first, as Qt does).
    for (const QByteArray& header :
         {QByteArray("Content-Type: application/x-www-form-urlencoded"),
          "Content-Length: " + QByteArray::number(transfer.body.size()), QByteArray("Connection: Keep-Alive"),
          QByteArray("Accept-Encoding: gzip, deflate"), "Accept-Language: " + HttpTransport::acceptLanguage(),
          QByteArray("User-Agent: Mozilla/5.0"), QByteArray("Accept:"), QByteArray("Expect:")})
        transfer.headers = curl_slist_append(transfer.headers, header.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate"); // decodes what it announces
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, ""); // like Qt's default: no proxy from the environment
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Redirects only to places at least as safe as the request's own.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                     QUrl(transfer.url).scheme() == QLatin1String("https") ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_POSTREDIR, CURL_REDIR_POST_ALL);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The system's authorities and the installation's, in one store made once (see trustedStore);
    // libcurl then loads no bundle of its own for each connection.
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, useTrustedStore) == CURLE_OK) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
#if CURL_AT_LEAST_VERSION(7, 87, 0)
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L); // its cache would replace our store
#endif
    } else if (!trustedPem.isEmpty()) {
        // A TLS back end without that hook: one bundle of all of them, made here on the worker
        // thread (reading the system's store takes a while) and kept.
        if (allAuthorities.isEmpty()) {
            for (const QSslCertificate& certificate : QSslConfiguration::systemCaCertificates())
                allAuthorities += certificate.toPem();
            allAuthorities += trustedPem;
        }
        curl_blob blob{allAuthorities.data(), static_cast<size_t>(allAuthorities.size()), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collectStatusLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    curl_multi_add_handle(multi, easy);
}

void HttpTransport::Worker::finish(std::unique_ptr<Transfer> transfer, CURLcode code)
{
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi, transfer->easy);
    curl_easy_cleanup(transfer->easy);
    curl_slist_free_all(transfer->headers);

    TransportResult result;
    result.errorText = HttpTransport::qtErrorText(code, status, transfer->reason, transfer->url);
    if (code == CURLE_OK)
        result.body = transfer->received;
    deliver(std::move(transfer->context), std::move(transfer->completion), result);
}

void HttpTransport::Worker::deliver(QPointer<QObject> context, Completion completion,
                                    const TransportResult& result)
{
    // Through the transport's own object, which lives on the host's thread as long as the process:
    // the context is only looked at there, where it is deleted, and dropped when it went meanwhile.
    if (stopping)
        return;
    QMetaObject::invokeMethod(
        receiver,
        [context, completion = std::move(completion), result] {
            if (context)
                completion(result);
        },
        Qt::QueuedConnection);
}

void HttpTransport::Worker::run()
{
    std::deque<std::unique_ptr<Transfer>> active;
    while (!stopping) {
        takeTrust();
        std::deque<std::unique_ptr<Transfer>> arrived;
        {
            std::lock_guard<std::mutex> lock(mutex);
            arrived.swap(queue);
        }
        for (std::unique_ptr<Transfer>& transfer : arrived) {
            active.push_back(std::move(transfer));
            start(*active.back());
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            for (auto it = active.begin(); it != active.end(); ++it) {
                if ((*it)->easy == message->easy_handle) {
                    const CURLcode code = message->data.result;
                    std::unique_ptr<Transfer> done = std::move(*it);
                    active.erase(it);
                    finish(std::move(done), code);
                    break;
                }
            }
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Transfers still out are dropped unanswered: their host is gone.
    for (std::unique_ptr<Transfer>& transfer : active) {
        curl_multi_remove_handle(multi, transfer->easy);
        curl_easy_cleanup(transfer->easy);
        curl_slist_free_all(transfer->headers);
    }
}

} // namespace sdk
