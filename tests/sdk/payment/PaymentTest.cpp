// gamePay through the C function, the order on the sandbox, the QR-code window with codes that
// decode to the sandbox's payment page, switching ways, polling until paid, refusals and closing.
#include "sdk/api/corvessaSDK2.h"
#include "sdk/core/HttpTransport.h"
#include "sdk/core/SdkContext.h"
#include "sdk/payment/PayController.h"
#include "sdk/payment/PayDialog.h"
#include "sdk/widgets/ToastAnimation.h"
#include "tests/sdk/support/AccountFixture.h"
#include "tests/sdk/support/ManualClock.h"
#include "tests/sdk/support/SdkDriver.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QUrlQuery>

#include <chrono>

namespace {

// The debug line of a status check's answer, once it has been handled.
const QRegularExpression kCheckHandled("^url: .*pay/unifiedCheck$");

class Payment : public AccountFixture
{
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        callbackCalls().clear();
    }

    // gamePay with the eleven arguments the game passes.
    void pay(std::string productId = "gem_60")
    {
        // Values holding the form's separators, '+', '%', '#', spaces and Chinese.
        std::string serverId = "s7", serverName = "七区 风云", roleId = "r-1001",
                    roleName = "剑客 Lee&user_id=1";
        std::string productName = "60 宝石", extra = "x=1&y=2+3 %25#top", appOrderId = "G-2026-0001";
        std::string account = "acc-demo", extend = "{\"k\":\"v w+%\"}";
        gamePay(productId.data(), serverId.data(), serverName.data(), roleId.data(), roleName.data(),
                productName.data(), extra.data(), appOrderId.data(), account.data(), extend.data(),
                recordCallback<'p', 'a', 'y'>);
    }
    // The payment window once its QR picture is painted.
    PayDialog* waitForPaymentWindow()
    {
        PayDialog* window = waitForWindow<PayDialog>(10000);
        if (window) {
            EXPECT_TRUE(waitForPicture(window));
        }
        return window;
    }
    static bool waitForPicture(PayDialog* window)
    {
        auto* label = window->findChild<QLabel*>("imagelabel");
        return QTest::qWaitFor([label] { return !label->pixmap(Qt::ReturnByValue).isNull(); }, 10000);
    }
    // The demo account without the demo's payments that pay themselves: an order is paid only when
    // the test says so.
    static SandboxConfig unpaidConfig()
    {
        SandboxConfig config = demoConfig();
        config.extraArgs = {"--demo-pay-delay", "3600000"};
        return config;
    }
    static QString shownCode(PayDialog* window)
    {
        return decodeQr(window->findChild<QLabel*>("imagelabel")->pixmap(Qt::ReturnByValue).toImage());
    }
    QString payPage(const QString& orderId, const QString& type) const
    {
        return QString::fromStdString(m_sandbox->root()) + "/__sandbox/payPage?order_id=" + orderId +
               "&type=" + type;
    }
};

TEST_F(Payment, OrderCarriesTheCallAndTheSessionAndTheWindowShowsItsCode)
{
    ASSERT_TRUE(startWithConfig());
    ASSERT_TRUE(signIn());
    setVuRoUserInfo(const_cast<char*>("jh1"), const_cast<char*>("pk1"), const_cast<char*>("cu1"), nullptr);
    pay();
    PayDialog* window = waitForPaymentWindow();
    ASSERT_NE(window, nullptr);
    saveScreenshot(window, "payment-window");

    const QJsonObject order = m_sandbox->testGet("order", {{"order_id", window->orderId().toStdString()}});
    ASSERT_TRUE(order.value("success").toBool()) << QJsonDocument(order).toJson().toStdString();
    const QJsonObject fields = order.value("fields").toObject();
    const sdk::AccountSession& session = sdk::sdkContext().session;
    // The sandbox keeps every field but the access token (a secret); it checked that one itself.
    const QJsonObject expected{{"app_id", "1001"},
                               {"promote_id", ""},
                               {"user_id", session.user_id},
                               {"product_name", "60 宝石"},
                               {"product_id", "gem_60"},
                               {"account", "acc-demo"},
                               {"app_order_id", "G-2026-0001"},
                               {"order_type", "order_type"},
                               {"app_name", "Selka"},
                               {"gamename", "Selka"},
                               {"version", "v4.0.0"},
                               {"imei", fields.value("imei")},
                               {"gateway", "1"},
                               {"channel", "nimbra"},
                               {"platform", "3"},
                               {"extra", "x=1&y=2+3 %25#top"},
                               {"extend", "{\"k\":\"v w+%\"}"},
                               {"server_id", "s7"},
                               {"server_name", "七区 风云"},
                               {"role_id", "r-1001"},
                               {"role_name", "剑客 Lee&user_id=1"}};
    EXPECT_EQ(fields, expected) << QJsonDocument(fields).toJson().toStdString();
    EXPECT_FALSE(fields.value("imei").toString().isEmpty());
    // The sandbox (strict) took exactly the 22 fields; the token is the session's.
    const QString orderBody = bodies("PayMulti/createOrder").value(0);
    EXPECT_TRUE(orderBody.startsWith("access_token=" + session.access_token + "&"))
        << orderBody.toStdString();

    EXPECT_EQ(child<QLabel>(window, "label")->text(), QStringLiteral("请使用微信扫码支付"));
    EXPECT_EQ(child<QPushButton>(window, "checkBtn")->text(), QStringLiteral("切换支付宝扫码"));
    EXPECT_EQ(window->size(), QSize(400, 400));
    EXPECT_EQ(child<QLabel>(window, "imagelabel")->pixmap(Qt::ReturnByValue).size(),
              child<QLabel>(window, "imagelabel")->size());
    EXPECT_EQ(shownCode(window), payPage(window->orderId(), "1"));
    EXPECT_TRUE(callbackTexts("pay").empty());
}

TEST_F(Payment, SwitchingWaysAsksForTheOtherWaysCodeAndBack)
{
    ASSERT_TRUE(startWithConfig());
    ASSERT_TRUE(signIn());
    pay();
    PayDialog* window = waitForPaymentWindow();
    ASSERT_NE(window, nullptr);
    const QString orderId = window->orderId();
    auto* label = child<QLabel>(window, "label");
    auto* button = child<QPushButton>(window, "checkBtn");

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(label->text(), QStringLiteral("请使用支付宝扫码支付"));
    EXPECT_EQ(button->text(), QStringLiteral("切换微信扫码"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownCode(window) == payPage(orderId, "2"); }, 10000))
        << shownCode(window).toStdString();
    saveScreenshot(window, "payment-window-second-way");
    EXPECT_EQ(requestCount("pay/QrCodePay", "&type=2"), 1);

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(label->text(), QStringLiteral("请使用微信扫码支付"));
    EXPECT_EQ(button->text(), QStringLiteral("切换支付宝扫码"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownCode(window) == payPage(orderId, "1"); }, 10000));
    EXPECT_EQ(requestCount("pay/QrCodePay", "&type=1"), 2);
}

TEST_F(Payment, StatusIsAskedEveryFourSecondsAndAPaidOrderShowsTheToastAndCloses)
{
    ASSERT_TRUE(startWithConfig());
    ASSERT_TRUE(signIn());
    ManualClock clock; // the window's time starts when it opens
    pay();
    PayDialog* window = waitForPaymentWindow();
    ASSERT_NE(window, nullptr);
    const QString orderId = window->orderId();
    auto checks = [&] { return requestCount("pay/unifiedCheck", orderId); };
    auto answers = [&] { return debugLines().filter(kCheckHandled).size(); };
    const int answersBefore = answers();

    // A check 4 s after the window opened, then 4 s after each answer; none before. Absence can
    // only be seen by waiting a little.
    qint64 from = clock.now();
    for (int period = 1; period <= 2; ++period) {
        SCOPED_TRACE(testing::Message() << "period " << period);
        clock.advanceTo(from + 4000 - 1);
        pumpEvents(800);
        EXPECT_EQ(checks(), period - 1);
        clock.advanceTo(from + 4000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return checks() == period; }, 10000)) << checks();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers() == answersBefore + period; }, 10000));
        EXPECT_TRUE(window->isVisible()); // not paid yet
        from = clock.now();
    }

    const int toastsBefore = shownToasts().size();
    ASSERT_TRUE(m_sandbox->markPaid(orderId.toStdString()));
    clock.advanceTo(from + 4000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 10000));
    EXPECT_EQ(checks(), 3);
    EXPECT_EQ(shownToasts().mid(toastsBefore), QStringList{QStringLiteral("支付成功")});
    // The player sees it: the toast outlives the window it was shown over.
    ToastAnimation* toast = nullptr;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* candidate = qobject_cast<ToastAnimation*>(widget))
            toast = candidate;
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isVisible());
    ASSERT_NE(toast->windowHandle(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(toast->windowHandle()));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("支付成功")});
    clock.advance(1000); // faded in
    pumpEvents(300);
    saveScreenshot(toast, "payment-paid-toast");
    EXPECT_FALSE(window->isOpen());
    EXPECT_FALSE(m_host.isVisible());
    EXPECT_TRUE(callbackTexts("pay").empty()); // the game is not told
}

TEST_F(Payment, RefusedOrderCallsThePayCallbackWithTheServiceMessageAndOpensNothing)
{
    ASSERT_TRUE(startWithConfig());
    pay(); // nobody logged in: empty token and user id
    ASSERT_TRUE(QTest::qWaitFor([] { return !callbackTexts("pay").empty(); }, 10000));
    EXPECT_EQ(callbackTexts("pay"), std::vector<std::string>{"请先登录"});
    const QString body = bodies("PayMulti/createOrder").value(0);
    EXPECT_TRUE(body.startsWith("access_token=&")) << body.toStdString();
    EXPECT_TRUE(body.contains("&user_id=&"));

    ASSERT_TRUE(signIn());
    pay(""); // the service knows no such product
    ASSERT_TRUE(QTest::qWaitFor([] { return callbackTexts("pay").size() == 2; }, 10000));
    EXPECT_EQ(callbackTexts("pay")[1], "商品不存在");
    pumpEvents(200);
    EXPECT_EQ(openWindow<PayDialog>(), nullptr);
    EXPECT_TRUE(m_host.findChildren<PayDialog*>().isEmpty());
}

TEST_F(Payment, ClosingByItsButtonStopsThePollingAtOnce)
{
    ASSERT_TRUE(startWithConfig());
    ASSERT_TRUE(signIn());
    ManualClock clock;
    pay();
    PayDialog* window = waitForPaymentWindow();
    ASSERT_NE(window, nullptr);
    const QString orderId = window->orderId();
    clock.advance(4000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestCount("pay/unifiedCheck", orderId) == 1; }, 10000));
    const int toastsBefore = shownToasts().size();
    QTest::mouseClick(child<QToolButton>(window, "closeButton"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(m_host.isVisible());
    // Absence can only be seen by waiting: ten polling periods, then a little real time.
    clock.advance(40000);
    pumpEvents(800);
    EXPECT_EQ(requestCount("pay/unifiedCheck", orderId), 1);
    EXPECT_EQ(shownToasts().size(), toastsBefore);
    EXPECT_TRUE(callbackTexts("pay").empty());
    // A second close changes nothing; the window stays a hidden child of the host.
    window->close();
    EXPECT_EQ(window->parentWidget(), &m_host);
}

TEST_F(Payment, DeletedWindowIsNotTouchedByLateReplies)
{
    ASSERT_TRUE(startWithConfig());
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(m_sandbox->setFault("pay/QrCodePay", "slow:800"));
    pay();
    PayDialog* window = waitForWindow<PayDialog>(10000);
    ASSERT_NE(window, nullptr);
    delete window; // the QR reply is still on its way
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestCount("pay/QrCodePay") == 1; }, 5000));
    pumpEvents(1200);
    EXPECT_TRUE(m_host.findChildren<PayDialog*>().isEmpty());
}

TEST_F(Payment, PictureThatDoesNotLoadIsSaidInTheWindow)
{
    ASSERT_TRUE(startWithConfig());
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(m_sandbox->setFault("qr", "http-error:500*1"));
    pay();
    PayDialog* window = waitForWindow<PayDialog>(10000);
    ASSERT_NE(window, nullptr);
    auto* image = child<QLabel>(window, "imagelabel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !image->text().isEmpty(); }, 10000));
    EXPECT_EQ(image->text(), QStringLiteral("二维码加载失败，请切换支付方式重试"));
    saveScreenshot(window, "payment-window-no-picture");
    // Still usable: the other way brings a code.
    QTest::mouseClick(child<QPushButton>(window, "checkBtn"), Qt::LeftButton);
    EXPECT_TRUE(waitForPicture(window));
    EXPECT_TRUE(image->text().isEmpty());
}

TEST_F(Payment, WithOneWayAPictureThatDoesNotLoadAdvisesNoSwitch)
{
    SandboxConfig config = demoConfig();
    config.extraArgs = {"--pay-way", "7:银联", "--fault", "qr=http-error:500*1"};
    ASSERT_TRUE(startWithConfig(config));
    ASSERT_TRUE(signIn());
    pay();
    PayDialog* window = waitForWindow<PayDialog>(10000);
    ASSERT_NE(window, nullptr);
    auto* image = child<QLabel>(window, "imagelabel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !image->text().isEmpty(); }, 10000));
    EXPECT_EQ(image->text(), QStringLiteral("二维码加载失败，请关闭后重新支付"));
    EXPECT_FALSE(image->text().contains(QStringLiteral("切换")));
    EXPECT_FALSE(child<QPushButton>(window, "checkBtn")->isVisible());
    saveScreenshot(window, "payment-window-one-way-no-picture");
}

TEST_F(Payment, OneWayShowsItsNameAndNoSwitch)
{
    SandboxConfig config = demoConfig();
    config.extraArgs = {"--pay-way", "7:银联"};
    ASSERT_TRUE(startWithConfig(config));
    ASSERT_TRUE(signIn());
    pay();
    PayDialog* window = waitForPaymentWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(child<QLabel>(window, "label")->text(), QStringLiteral("请使用银联扫码支付"));
    EXPECT_FALSE(child<QPushButton>(window, "checkBtn")->isVisible());
    EXPECT_EQ(shownCode(window), payPage(window->orderId(), "7"));
}

TEST_F(Payment, WithoutPaymentWaysTheWindowSaysSoAndAsksForNoCode)
{
    ASSERT_TRUE(startService()); // no login configuration: no payment ways
    ASSERT_TRUE(signIn());
    pay();
    PayDialog* window = waitForWindow<PayDialog>(10000);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(child<QLabel>(window, "label")->text(), QStringLiteral("暂无可用的支付方式"));
    EXPECT_FALSE(child<QPushButton>(window, "checkBtn")->isVisible());
    pumpEvents(300);
    EXPECT_TRUE(bodies("pay/QrCodePay").isEmpty());
    QTest::mouseClick(child<QToolButton>(window, "closeButton"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
}

TEST(PaymentReplies, ReadAsTheServiceMeansThem)
{
    struct Case
    {
        const char* reply;
        bool success;
        const char* msg;
        const char* text; // order_id and qrcodeUrl alike
    };
    const Case cases[] = {
        {R"({"success":true,"msg":"ok","data":{"order_id":"A1","qrcodeUrl":"A1"}})", true, "ok", "A1"},
        {R"({"success":false,"msg":"no"})", false, "no", ""},
        {R"({"success":true,"data":null})", true, "", ""},
        {R"({"success":true,"data":"A1"})", true, "", ""},
        {R"({"success":true,"data":{"order_id":17,"qrcodeUrl":17}})", true, "", ""},
        {R"({"success":"true","msg":3})", false, "", ""},
        {R"({"code":-10,"msg":"parse error:Connection refused"})", false, "parse error:Connection refused",
         ""},
    };
    for (const Case& c : cases) {
        const QJsonObject reply = QJsonDocument::fromJson(c.reply).object();
        const sdk::OrderIdData order = sdk::OrderIdData::fromReply(reply);
        const sdk::QrCodePayData code = sdk::QrCodePayData::fromReply(reply);
        EXPECT_EQ(order.success, c.success) << c.reply;
        EXPECT_EQ(order.msg, QString::fromUtf8(c.msg)) << c.reply;
        EXPECT_EQ(order.order_id, QString::fromUtf8(c.text)) << c.reply;
        EXPECT_EQ(code.qrcodeUrl, QString::fromUtf8(c.text)) << c.reply;
        EXPECT_TRUE(order.data.isEmpty());
    }
    const std::pair<const char*, bool> checks[] = {
        {R"({"success":true,"code":201})", true},
        {R"({"success":true,"code":200})", false},
        {R"({"success":false,"code":201})", false},
        {R"({"success":true,"code":"201"})", false},
        {R"({"success":true})", false},
        {R"({"code":-10,"msg":"parse error:"})", false},
    };
    for (const auto& [reply, paid] : checks)
        EXPECT_EQ(sdk::isPaidReply(QJsonDocument::fromJson(reply).object()), paid) << reply;
}

// With short request limits: a stalled or dropped order request reaches the game's pay callback, a
// QR picture that stalls or breaks off is said in the window, and a stalled status check ends
// (its failure ignored) so that a later one still closes the paid window.
TEST_F(Payment, StalledOrDroppedRequestsAndPicturesEndAtTheirLimits)
{
    using namespace std::chrono_literals;
    const sdk::TransportLimits saved = sdk::HttpTransport::limits();
    // Short, but long enough for the requests that open the window on a loaded machine.
    sdk::HttpTransport::setLimits({2000ms, 2000ms, 4000ms});
    ASSERT_TRUE(startWithConfig());
    ASSERT_TRUE(signIn());
    struct Fault
    {
        const char* mode;
        const char* text; // what the order's failure says
    };
    // For every request of the route: a dropped kept-alive connection is retried once on a new one.
    const std::vector<Fault> faults = {{"slow:8000", "parse error:Socket operation timed out"},
                                       {"drop", "parse error:Connection closed"}};
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.mode);
        ASSERT_TRUE(m_sandbox->setFault("PayMulti/createOrder", f.mode));
        const size_t before = callbackTexts("pay").size();
        pay();
        ASSERT_TRUE(QTest::qWaitFor([&] { return callbackTexts("pay").size() > before; }, 6000));
        EXPECT_EQ(callbackTexts("pay").back(), f.text);
        ASSERT_TRUE(m_sandbox->setFault("PayMulti/createOrder", "none"));

        ASSERT_TRUE(m_sandbox->setFault("qr", f.mode));
        pay();
        PayDialog* window = waitForWindow<PayDialog>(10000);
        ASSERT_NE(window, nullptr);
        auto* image = child<QLabel>(window, "imagelabel");
        EXPECT_TRUE(QTest::qWaitFor([&] { return image->text() == PayDialog::kImageFailedText; }, 6000));
        window->close();
        ASSERT_TRUE(m_sandbox->setFault("qr", "none"));
    }

    const int handled = debugLines().filter(kCheckHandled).size();
    ASSERT_TRUE(m_sandbox->setFault("pay/unifiedCheck", "slow:8000"));
    pay();
    PayDialog* window = waitForPaymentWindow();
    ASSERT_NE(window, nullptr);
    // The first check's reply is handled (a failure) long before the service would answer (8 s).
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestCount("pay/unifiedCheck", window->orderId()) >= 1; },
                                PayDialog::kPollMs + 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return debugLines().filter(kCheckHandled).size() > handled; }, 4500));
    ASSERT_TRUE(m_sandbox->setFault("pay/unifiedCheck", "none"));
    ASSERT_TRUE(m_sandbox->markPaid(window->orderId().toStdString()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2 * PayDialog::kPollMs + 3000));
    sdk::HttpTransport::setLimits(saved);
}

// With the first way's code (or its picture) slow, the player switches at once: the second way's
// code stays, the first one's is dropped when it comes.
TEST_F(Payment, ACodeForAWayNoLongerSelectedIsDropped)
{
    ASSERT_TRUE(startWithConfig(unpaidConfig()));
    ASSERT_TRUE(signIn());
    struct Case
    {
        const char* path;
        const char* fault;
        bool afterCodeReply; // the switch comes once the first code's reply is in (its picture is out)
    };
    const std::vector<Case> cases{{"pay/QrCodePay", "slow:1500*1", false}, {"qr", "slow:1500*1", true}};
    const QRegularExpression codeHandled("^url: .*pay/QrCodePay$");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(m_sandbox->setFault(c.path, c.fault));
        const int codeReplies = debugLines().filter(codeHandled).size();
        pay();
        PayDialog* window = waitForWindow<PayDialog>(10000);
        ASSERT_NE(window, nullptr);
        const QString orderId = window->orderId();
        if (c.afterCodeReply) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return debugLines().filter(codeHandled).size() > codeReplies; }));
        }
        QTest::mouseClick(child<QPushButton>(window, "checkBtn"), Qt::LeftButton);
        EXPECT_EQ(child<QLabel>(window, "label")->text(), QStringLiteral("请使用支付宝扫码支付"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownCode(window) == payPage(orderId, "2"); }, 10000))
            << shownCode(window).toStdString();
        // The slow reply and its picture have come by then; absence can only be seen by waiting.
        pumpEvents(3000);
        EXPECT_EQ(shownCode(window), payPage(orderId, "2"));
        EXPECT_EQ(requestCount("pay/QrCodePay", orderId), 2);
        window->close();
    }
}

// The code request fails: the window says so where the code would be, and the other way still
// brings a code.
TEST_F(Payment, ACodeRequestThatFailsIsSaidInTheWindow)
{
    ASSERT_TRUE(startWithConfig(unpaidConfig()));
    ASSERT_TRUE(signIn());
    for (const char* fault : {"http-error:500", "drop", "nonjson", "http-error-json:403"}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(m_sandbox->setFault("pay/QrCodePay", fault));
        pay();
        PayDialog* window = waitForWindow<PayDialog>(10000);
        ASSERT_NE(window, nullptr);
        auto* image = child<QLabel>(window, "imagelabel");
        EXPECT_TRUE(QTest::qWaitFor([&] { return image->text() == PayDialog::kImageFailedText; }, 10000))
            << image->text().toStdString();
        if (std::string(fault) == "drop")
            saveScreenshot(window, "payment-window-code-request-failed");
        ASSERT_TRUE(m_sandbox->setFault("pay/QrCodePay", "none"));
        QTest::mouseClick(child<QPushButton>(window, "checkBtn"), Qt::LeftButton);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return shownCode(window) == payPage(window->orderId(), "2"); }, 10000));
        EXPECT_TRUE(image->text().isEmpty());
        window->close();
    }
}

// A reply that creates no order: the game hears a refusal, no window opens, nothing is polled.
TEST_F(Payment, AnOrderReplyWithoutAnOrderIdIsARefusal)
{
    ASSERT_TRUE(startWithConfig(unpaidConfig()));
    ASSERT_TRUE(signIn());
    struct Case
    {
        const char* reply;
        const char* told; // to the pay callback
    };
    const std::vector<Case> cases{
        {R"({"success":true,"msg":"ok","data":{}})", "ok"},
        {R"({"success":true,"msg":"下单成功","data":{"order_id":17}})", "下单成功"},
        {R"({"success":true,"data":null})", "parse error:"},
        {R"({"success":true,"msg":"","data":{"order_id":""}})", "parse error:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ASSERT_TRUE(m_sandbox->setFault("PayMulti/createOrder", "reply*1", c.reply));
        const size_t before = callbackTexts("pay").size();
        pay();
        ASSERT_TRUE(QTest::qWaitFor([&] { return callbackTexts("pay").size() > before; }, 10000));
        EXPECT_EQ(callbackTexts("pay").back(), c.told);
    }
    pumpEvents(300);
    EXPECT_EQ(callbackTexts("pay").size(), cases.size());
    EXPECT_TRUE(m_host.findChildren<PayDialog*>().isEmpty());
    EXPECT_TRUE(bodies("pay/QrCodePay").isEmpty());
}

// The player closes the window while a status check is out; its answer (paid) comes later and
// shows nothing.
TEST_F(Payment, AStatusAnswerAfterTheCloseShowsNoToast)
{
    ASSERT_TRUE(startWithConfig(unpaidConfig()));
    ASSERT_TRUE(signIn());
    ManualClock clock;
    pay();
    PayDialog* window = waitForPaymentWindow();
    ASSERT_NE(window, nullptr);
    const QString orderId = window->orderId();
    ASSERT_TRUE(m_sandbox->markPaid(orderId.toStdString()));
    ASSERT_TRUE(m_sandbox->setFault("pay/unifiedCheck", "slow:1500"));
    const int answers = debugLines().filter(kCheckHandled).size();
    clock.advance(PayDialog::kPollMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestCount("pay/unifiedCheck", orderId) == 1; }, 10000));
    const int toastsBefore = shownToasts().size();
    QTest::mouseClick(child<QToolButton>(window, "closeButton"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return debugLines().filter(kCheckHandled).size() > answers; }, 10000));
    pumpEvents(300);
    EXPECT_TRUE(shownToasts().mid(toastsBefore).isEmpty()) << shownToasts().join(' ').toStdString();
    EXPECT_TRUE(toastTexts().isEmpty());
}

// Against a stalling service one check is out at a time, and the next one leaves a period after
// the answer.
TEST_F(Payment, StatusChecksGoOneAtATimeAndWaitAPeriodAfterEachAnswer)
{
    ASSERT_TRUE(startWithConfig(unpaidConfig()));
    ASSERT_TRUE(signIn());
    ManualClock clock;
    pay();
    PayDialog* window = waitForPaymentWindow();
    ASSERT_NE(window, nullptr);
    const QString orderId = window->orderId();
    auto checks = [&] { return requestCount("pay/unifiedCheck", orderId); };
    ASSERT_TRUE(m_sandbox->setFault("pay/unifiedCheck", "slow:2500*1"));
    const int answers = debugLines().filter(kCheckHandled).size();
    clock.advance(PayDialog::kPollMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks() == 1; }, 10000));
    // Five periods pass while the check is out.
    for (int period = 0; period < 5; ++period)
        clock.advance(PayDialog::kPollMs);
    pumpEvents(500);
    EXPECT_EQ(checks(), 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return debugLines().filter(kCheckHandled).size() > answers; }, 10000));
    const qint64 answered = clock.now();
    clock.advanceTo(answered + PayDialog::kPollMs - 1);
    pumpEvents(500);
    EXPECT_EQ(checks(), 1);
    clock.advanceTo(answered + PayDialog::kPollMs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return checks() == 2; }, 10000));
    pumpEvents(300);
    EXPECT_EQ(checks(), 2);
    EXPECT_TRUE(window->isVisible());
}

} // namespace
