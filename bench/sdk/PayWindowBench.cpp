// One run of the payment-window benchmark: N payments one after another, each timed from gamePay
// to the QR picture painted in the payment window (order, QR request, picture download, decoding,
// scaling, painting), against the sandbox over HTTPS on loopback. Peer in the same run: the very
// same three transfers of each payment (order, QR request, picture) sent by one curl process over
// one connection; a payment's curl time is the sum of its three transfers' times as curl reports
// them, so curl's own start and the run's first handshake count for one payment only, as the
// SDK's first payment does. Prints "key value" lines for bench/sdk_pay_window.sh.
#include "bench/sdk/BenchHost.h"
#include "sdk/api/SdkApi.h"
#include "sdk/core/InitSDKLogic.h"
#include "sdk/core/SdkContext.h"
#include "sdk/payment/PayDialog.h"
#include "tests/support/SandboxServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Notes the first paint of the label after its picture was set.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* label = static_cast<QLabel*>(watched);
        if (event->type() == QEvent::Paint && !label->pixmap(Qt::ReturnByValue).isNull())
            painted = true;
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 20;
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qInstallMessageHandler(quiet);
    QApplication app(argc, argv);

    SandboxConfig config;
    config.demo = true;
    SandboxServer sandbox(config);
    if (!sandbox.start()) {
        std::fprintf(stderr, "sandbox: %s\n", sandbox.error().c_str());
        return 1;
    }
    QDir().mkpath(home.path() + "/game");
    QDir::setCurrent(home.path() + "/game");
    sandbox.writeSdkSettings(QDir::currentPath().toStdString());

    QWidget game;
    game.setGeometry(100, 50, 1280, 800);
    game.show();
    QWidget host;
    auto* hostLayout = new QHBoxLayout(&host);
    sdk::setSdkParameters(static_cast<quintptr>(game.winId()), &host, hostLayout, "9999", "game-secret",
                          "com.selka.bench", "Selka", {}, {});
    bool configured = false;
    sdk::InitSDKLogic logic;
    logic.init([&](const sdk::CommonData&) { configured = true; });
    const QJsonObject token = sandbox.testPost("token", {{"username", "demo01"}});
    sdk::AccountSession& session = sdk::sdkContext().session;
    session.user_id = token.value("user_id").toString();
    session.access_token = token.value("access_token").toString();
    if (!waitUntil([&] { return configured; }, 10000) || session.access_token.isEmpty()) {
        std::fprintf(stderr, "no configuration or token\n");
        return 1;
    }

    const sdk::PayRequest request{"gem_60", "s1", "Server 1", "r1", "Role", "60 gems", "", "G-1", "acc", ""};
    std::vector<double> sdkMs;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        PaintWatch watch;
        PayDialog* window = nullptr;
        QElapsedTimer timer;
        timer.start();
        sdk::gamePay(request, [&failed](const QString&) { ++failed; });
        const bool shown = waitUntil(
            [&] {
                if (!window) {
                    window = host.findChild<PayDialog*>();
                    if (window)
                        window->findChild<QLabel*>("imagelabel")->installEventFilter(&watch);
                }
                return watch.painted;
            },
            10000);
        sdkMs.push_back(timer.nsecsElapsed() / 1e6);
        if (!shown)
            ++failed;
        if (window) {
            window->close();
            delete window;
        }
    }

    // The same transfers by curl: each payment's order body as the service received it, then the
    // QR request and the picture of an order made just before and never shown, so that the
    // service does for curl what it did for the window (the first QR request of an order writes
    // to its database; asking again for the window's own orders would write nothing). Replies are
    // asked for compressed, as the SDK asks.
    const QJsonArray orders =
        sandbox.testGet("requests", {{"path", "PayMulti/createOrder"}}).value("requests").toArray();
    const QJsonArray codes =
        sandbox.testGet("requests", {{"path", "pay/QrCodePay"}}).value("requests").toArray();
    QFile curlConfig(home.path() + "/curl.cfg");
    curlConfig.open(QIODevice::WriteOnly);
    const QString root = QString::fromStdString(sandbox.root());
    const QByteArray common = "\ncacert = " + quoted(QString::fromStdString(sandbox.caFile())) +
                              "\ncompressed\nsilent\nshow-error\noutput = \"/dev/null\"\nwrite-out = "
                              "\"%{http_code} %{time_total}\\n\"\n";
    int transfers = 0;
    for (int i = 0; i < std::min(orders.size(), codes.size()); ++i) {
        const QString windowCode = codes[i].toObject().value("body").toString();
        const QString type = windowCode.section("&type=", 1).section('&', 0, 0);
        const QString appId = windowCode.section("app_id=", 1).section('&', 0, 0);
        const QString orderBody = orders[i].toObject().value("body").toString();
        const QString orderId = sandbox.postBody("PayMulti/createOrder", orderBody.toStdString())
                                    .value("data")
                                    .toObject()
                                    .value("order_id")
                                    .toString();
        const QString codeBody =
            QString::fromStdString(SandboxServer::signedBody({{"app_id", appId.toStdString()},
                                                              {"order_id", orderId.toStdString()},
                                                              {"type", type.toStdString()}},
                                                             sandbox.config().appSecret));
        const QByteArray posts[][2] = {{quoted(root + "/PayMulti/createOrder"), quoted(orderBody)},
                                       {quoted(root + "/pay/QrCodePay"), quoted(codeBody)}};
        for (const auto& post : posts) {
            curlConfig.write(QByteArray(transfers++ ? "next\n" : "") + "url = " + post[0] +
                             "\ndata-binary = " + post[1] + common);
        }
        curlConfig.write("next\nurl = " + quoted(root + "/qr/" + orderId + "/" + type + ".png") + common);
        ++transfers;
    }
    curlConfig.close();
    QProcess curl;
    QElapsedTimer curlTimer;
    curlTimer.start();
    curl.start("curl", {"-K", curlConfig.fileName()});
    curl.waitForFinished(300000);
    const double curlMs = curlTimer.nsecsElapsed() / 1e6;
    // "status seconds" per transfer, three per payment.
    int curlOk = 0;
    std::vector<double> curlPaymentMs;
    const QStringList lines = QString::fromUtf8(curl.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(' ');
        curlOk += fields.value(0) == "200";
        if (i % 3 == 0)
            curlPaymentMs.push_back(0);
        curlPaymentMs.back() += fields.value(1).toDouble() * 1000;
    }

    std::printf("payments %d\n", count);
    std::printf("sdk_failed %d\n", failed);
    std::printf("curl_ok %d\n", curlOk);
    std::printf("curl_transfers %d\n", transfers);
    std::printf("sdk_median_ms %.2f\n", median(sdkMs));
    std::printf("sdk_first_ms %.2f\n", sdkMs.empty() ? 0.0 : sdkMs.front());
    std::printf("curl_median_ms %.2f\n", median(curlPaymentMs));
    std::printf("curl_wall_per_payment_ms %.2f\n", curlMs / std::max(1, count));
    return 0;
}
