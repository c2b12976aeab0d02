// Vantrel as a game uses it: loaded at run time into a process without a Qt application, driven
// through its C exports from the game's own GLib loop, with the channel SDK stand-in, the SDK
// sandbox web service and the game box on loopback.
#include "tests/adapter/TestGame.h"
#include "tests/sdk/support/SdkTestEnvironment.h"
#include "tests/support/SandboxServer.h"
#include "tests/support/TrayHost.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWindow>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

namespace {

SdkTestEnvironment* g_environment = nullptr;

struct Call
{
    std::string tag;
    std::string text;
};
std::vector<Call> g_calls;
QStringList g_debug;

std::vector<std::string> texts(const std::string& tag)
{
    std::vector<std::string> out;
    for (const Call& call : g_calls)
        if (call.tag == tag)
            out.push_back(call.text);
    return out;
}

#define GAME_CALLBACK(name)                                                                                  \
    void name(char* text)                                                                                    \
    {                                                                                                        \
        g_calls.push_back({#name, text ? text : "(null)"});                                                  \
    }
GAME_CALLBACK(initSuccess)
GAME_CALLBACK(initFailure)
GAME_CALLBACK(loginSuccess)
GAME_CALLBACK(loginFailure)
GAME_CALLBACK(submitSuccess)
GAME_CALLBACK(submitFailure)
GAME_CALLBACK(payResult)
#undef GAME_CALLBACK

void captureDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    g_debug.append(text);
    // A fatal message ends the process right after this: without it on stderr the case would end
    // in a bare abort (seen when the test display refused a connection).
    if (type == QtFatalMsg || type == QtCriticalMsg || qEnvironmentVariableIsSet("ADAPTER_TEST_SHOW_DEBUG"))
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

bool debugHas(const QString& text)
{
    return g_debug.filter(text).size() > 0;
}

// The user centre's tray menu, built once the icon picture came (shown or not).
QMenu* userCentreMenu()
{
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget))
            if (menu->title() == QStringLiteral("个人中心") && !menu->actions().isEmpty() &&
                menu->actions()[0]->text() == QStringLiteral("进入个人中心"))
                return menu;
    return nullptr;
}

// The order the SDK's last order request created, from the reply it logged.
QString lastCreatedOrder()
{
    for (int i = g_debug.size() - 1; i >= 0; --i) {
        const QString& line = g_debug[i];
        if (!line.startsWith("response:") || !line.contains("order_id"))
            continue;
        const QJsonObject reply =
            QJsonDocument::fromJson(line.mid(int(strlen("response:"))).trimmed().toUtf8()).object();
        const QJsonValue data = reply.value("data");
        const QString id = data.toObject().value("order_id").toString();
        if (!id.isEmpty())
            return id;
    }
    return QString();
}

// Receives what the adapter opens "in the system's web browser".
class BrowserDouble : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// The adapter's and the SDK's state live as long as the process: CTest runs every case in a
// process of its own; a program run with several cases re-runs the later ones in a child.
class ChannelAdapter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool used = false;
        if (used) {
            m_reran = true;
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                        {QString("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
            ASSERT_TRUE(child.waitForFinished(120000));
            EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
            return;
        }
        used = true;
        qInstallMessageHandler(captureDebug);
    }

    bool reran() const { return m_reran; }

    void load(const std::string& folder = {})
    {
        std::string error;
        m_vantrel = loadVantrel(error, folder);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_NE(QCoreApplication::instance(), nullptr);
    }

    // The sandbox (demo account demo01), the game box handing out a token of it, and the SDK's and
    // the channel's settings in the game folder.
    void startServices()
    {
        const std::string failed = startDemoServices(g_environment->gameFolder(), m_sandbox, m_box);
        ASSERT_TRUE(failed.empty()) << failed;
        writeChannel({});
    }

    void writeChannel(const std::map<std::string, std::string>& extra)
    {
        std::map<std::string, std::string> keys{{"record", channelRecordFile()}};
        if (m_sandbox) {
            keys["serviceRoot"] = m_sandbox->root();
            keys["appId"] = m_sandbox->config().appId;
            keys["appSecret"] = m_sandbox->config().appSecret;
            keys["caFile"] = m_sandbox->caFile();
        }
        for (const auto& [key, value] : extra)
            keys[key] = value;
        std::ofstream ini(g_environment->gameFolder() + "/CoreSDK.ini", std::ios::trunc);
        ini << "[Channel]\n";
        for (const auto& [key, value] : keys)
            ini << key << "=" << value << "\n";
    }

    std::string channelRecordFile() const { return g_environment->root() + "/channel.record"; }
    std::string channelRecord() const
    {
        std::ifstream in(channelRecordFile());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void verifyDemoIdentity()
    {
        const std::string unverified = ::verifyDemoIdentity(*m_sandbox);
        ASSERT_TRUE(unverified.empty()) << unverified;
    }

    void gameInit(unsigned long window = 0)
    {
        m_vantrel.gameInit(reinterpret_cast<void*>(window), Text("Selka Online"), Text("com.selka.online"),
                           Text("param4"), Text("jh1001"), Text("pkg1001"), Text("param5"),
                           Text(m_sandbox ? m_sandbox->config().appId : "1001"),
                           Text(m_sandbox ? m_sandbox->config().appSecret : "none"), Text("reserved"),
                           initSuccess, initFailure);
    }

    bool initialised()
    {
        return runGameLoopUntil(
            [] { return !texts("initSuccess").empty() || !texts("initFailure").empty(); });
    }

    // After the box handed the SDK its token (the SDK then closes the connection), gameLogin answers
    // from the session without a window.
    void loginThroughTheBox()
    {
        std::string line;
        while (line.rfind("closed", 0) != 0) {
            line = m_box->readLine(10000);
            ASSERT_FALSE(line.empty()) << "the SDK never took the box's token";
        }
        m_vantrel.gameLogin(loginSuccess, loginFailure);
    }

    // Loaded, initialised and logged in as demo01 with a confirmed identity.
    void loggedIn()
    {
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(startServices());
        ASSERT_NO_FATAL_FAILURE(verifyDemoIdentity());
        gameInit();
        ASSERT_TRUE(initialised());
        ASSERT_NO_FATAL_FAILURE(loginThroughTheBox());
        ASSERT_TRUE(runGameLoopUntil([] { return !texts("loginSuccess").empty(); }));
    }

    void submit(int type, const std::string& level)
    {
        m_vantrel.gameSubmitInfo(type, Text("s1"), Text("Server 1"), Text("r100"), Text("Brevin"),
                                 Text(level), Text("1765843200"), submitSuccess, submitFailure);
    }

    void pay()
    {
        m_vantrel.gamePay(Text("ignored"), Text("t1"), Text("s1"), Text("Server 1"), Text("r100"),
                          Text("Brevin"), Text("60 crystals"), Text("t7"), Text("crystal60"), Text("demo01"),
                          Text("t10"), Text("ext"), payResult);
    }

    VantrelExports m_vantrel;
    std::unique_ptr<SandboxServer> m_sandbox;
    std::unique_ptr<GameBoxProcess> m_box;
    bool m_reran = false;
};

const char* const kChannelText = "{\n    \"channel_id\": \"selka-pc\",\n    \"cp_channel_id\": \"1001\"\n}\n";

} // namespace

TEST_F(ChannelAdapter, InitCreatesTheApplicationHostsOverTheGameWindowAndGivesTheChannelText)
{
    if (reran())
        return;
    ASSERT_EQ(QCoreApplication::instance(), nullptr) << "the game has no Qt of its own";
    load();
    EXPECT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_TRUE(QCoreApplication::libraryPaths().contains(QStringLiteral(SELKA_GAME_DIR)));
    startServices();

    const unsigned long window = createGameWindow();
    ASSERT_NE(window, 0u);
    gameInit(window);
    ASSERT_TRUE(initialised());
    EXPECT_EQ(texts("initSuccess"), std::vector<std::string>{kChannelText});
    EXPECT_TRUE(texts("initFailure").empty());
    EXPECT_NE(channelRecord().find(
                  "setCoreParameters Selka Online|com.selka.online|pkg1001|param4|param5 host window"),
              std::string::npos)
        << channelRecord();
    // The SDK was initialised with the adapter's parameters: its configuration request was signed
    // with the game's secret and reached the service.
    const QJsonArray configs =
        m_sandbox->testGet("requests", {{"path", "internal/config"}}).value("requests").toArray();
    ASSERT_FALSE(configs.isEmpty());
    EXPECT_TRUE(configs.last().toObject().value("signature_ok").toBool());

    // The host widget: a dialog over the game's window with a horizontal layout without margins.
    QWidget* host = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "QWinWidget")
            host = widget;
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->windowType(), Qt::Dialog);
    auto* layout = qobject_cast<QHBoxLayout*>(host->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_NE(host->windowHandle()->transientParent(), nullptr);
    EXPECT_EQ(host->windowHandle()->transientParent()->winId(), static_cast<WId>(window));
}

TEST_F(ChannelAdapter, ChannelInitFailureShowsItsMessageAndGoesNoFurther)
{
    if (reran())
        return;
    load();
    startServices();
    writeChannel({{"init", "fail"},
                  {"initMessage", "\xE6\xB8\xA0\xE9\x81\x93\xE7\xBB\xB4\xE6\x8A\xA4"},
                  {"pay", "sdk"}});

    QString title;
    QString message;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            message = box->text();
            box->accept();
        }
    });
    closer.start(50);
    gameInit();
    ASSERT_TRUE(initialised());
    EXPECT_EQ(title, "1");
    EXPECT_EQ(message.toStdString(), "\xE6\xB8\xA0\xE9\x81\x93\xE7\xBB\xB4\xE6\x8A\xA4");
    EXPECT_EQ(texts("initFailure"),
              std::vector<std::string>{"\xE6\xB8\xA0\xE9\x81\x93\xE7\xBB\xB4\xE6\x8A\xA4"});

    // The SDK was never loaded: the login does nothing, a payment through the SDK cannot happen.
    m_vantrel.gameLogin(loginSuccess, loginFailure);
    pay();
    ASSERT_TRUE(runGameLoopUntil([] { return !texts("payResult").empty(); }));
    EXPECT_EQ(texts("payResult"), std::vector<std::string>{"loading dll err"});
    runGameLoopFor(300);
    EXPECT_TRUE(texts("loginSuccess").empty());
    EXPECT_TRUE(texts("loginFailure").empty());
    EXPECT_TRUE(
        m_sandbox->testGet("requests", {{"path", "internal/config"}}).value("requests").toArray().isEmpty());
}

TEST_F(ChannelAdapter, LoginBeforeInitShowsNothingAndCallsNothing)
{
    if (reran())
        return;
    load();
    m_vantrel.gameLogin(loginSuccess, loginFailure);
    m_vantrel.gameLogout();
    runGameLoopFor(300);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_FALSE(debugHas("sdk window pending"));
}

TEST_F(ChannelAdapter, LoginOutcomesFollowTheChannelsVerification)
{
    if (reran())
        return;
    load();
    startServices();
    gameInit();
    ASSERT_TRUE(initialised());

    struct Case
    {
        const char* name;
        std::map<std::string, std::string> channel;
        bool verifyIdentityFirst;
        const char* callback;           // the one game callback expected, or "" for none
        std::string text;               // its text
        std::function<bool()> sdkShows; // what the SDK shows afterwards, if anything
    };
    const std::vector<Case> cases = {
        {"account without a verified identity: real-name window, no callback",
         {},
         false,
         "",
         "",
         [] { return shownWindow("IdCardWidget") != nullptr; }},
        {"channel refuses: message to the game (the SDK's logout: ChannelRefusalTakesTheTrayIconAway)",
         {{"login", "fail"}, {"loginMessage", "banned 7"}},
         false,
         "loginFailure",
         "banned 7",
         {}},
        {"channel unreachable: its error text unchanged",
         {{"login", "error"}, {"loginMessage", "net down: 42"}},
         false,
         "loginFailure",
         "net down: 42",
         {}},
        {"verified account: the channel's result text",
         {},
         true,
         "loginSuccess",
         "{\"channel_user_id\":\"ch100001\",\"user_id\":\"100001\",\"username\":\"demo01\"}",
         {}},
    };
    bool boxUsed = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeChannel(c.channel);
        if (c.verifyIdentityFirst)
            verifyDemoIdentity();
        g_calls.clear();
        g_debug.clear();
        if (!boxUsed) {
            loginThroughTheBox();
            boxUsed = true;
        } else {
            m_vantrel.gameLogin(loginSuccess, loginFailure);
        }
        if (*c.callback) {
            ASSERT_TRUE(runGameLoopUntil([] { return !g_calls.empty(); }));
            ASSERT_EQ(g_calls.size(), 1u);
            EXPECT_EQ(g_calls[0].tag, c.callback);
            EXPECT_EQ(g_calls[0].text, c.text);
        }
        if (c.sdkShows) {
            EXPECT_TRUE(runGameLoopUntil(c.sdkShows)) << g_debug.join('\n').toStdString();
        }
        // The real-name window waits for the player; this one leaves it.
        if (QWidget* idCard = shownWindow("IdCardWidget"))
            idCard->close();
        runGameLoopFor(200);
        EXPECT_EQ(g_calls.size(), *c.callback ? 1u : 0u);
    }
    EXPECT_NE(channelRecord().find("vuroLogin 100001|||token"), std::string::npos) << channelRecord();
}

// The SDK announced the login (its tray icon shows) before the channel refused it: the refusal
// logs the SDK out, which takes the icon away.
TEST_F(ChannelAdapter, ChannelRefusalTakesTheTrayIconAway)
{
    if (reran())
        return;
    load();
    TrayHost tray;
    ASSERT_TRUE(tray.start());
    startServices();
    gameInit();
    ASSERT_TRUE(initialised());
    writeChannel({{"login", "fail"}, {"loginMessage", "banned 7"}, {"loginDelayMs", "6000"}});
    loginThroughTheBox();
    ASSERT_TRUE(runGameLoopUntil([] { return TrayHost::shownIconWindow() != nullptr; }))
        << g_debug.join('\n').toStdString();
    EXPECT_TRUE(texts("loginFailure").empty()) << "the channel answered before the icon showed";
    ASSERT_TRUE(runGameLoopUntil([] { return !texts("loginFailure").empty(); }));
    EXPECT_EQ(texts("loginFailure"), std::vector<std::string>{"banned 7"});
    EXPECT_TRUE(runGameLoopUntil([] { return TrayHost::shownIconWindow() == nullptr; }, 5000))
        << "the refused player keeps the SDK's tray icon";
}

// After the channel's login the SDK holds the aggregator's identifiers the game gave gameInit and
// the channel's user id: the personal centre opens with them.
TEST_F(ChannelAdapter, ChannelLoginHandsTheSdkTheGamesIdentifiers)
{
    if (reran())
        return;
    ASSERT_NO_FATAL_FAILURE(loggedIn());
    BrowserDouble browser;
    QDesktopServices::setUrlHandler("https", &browser, "open");
    ASSERT_TRUE(runGameLoopUntil([] { return userCentreMenu() != nullptr; }))
        << g_debug.join('\n').toStdString();
    userCentreMenu()->actions()[0]->trigger();
    ASSERT_TRUE(runGameLoopUntil([&] { return !browser.opened.isEmpty(); }));
    const QUrlQuery query(browser.opened[0].query(QUrl::FullyEncoded));
    EXPECT_EQ(query.queryItemValue("jh_appid", QUrl::FullyDecoded).toStdString(), "jh1001")
        << browser.opened[0].toString().toStdString();
    EXPECT_EQ(query.queryItemValue("package_id", QUrl::FullyDecoded).toStdString(), "pkg1001");
    EXPECT_EQ(query.queryItemValue("jh_userid", QUrl::FullyDecoded).toStdString(), "ch100001");
    QDesktopServices::unsetUrlHandler("https");
}

TEST_F(ChannelAdapter, RoleReportsMapTheTypeForTheChannelAndKeepItForTheSdk)
{
    if (reran())
        return;
    ASSERT_NO_FATAL_FAILURE(loggedIn());

    struct Case
    {
        int gameType;
        int channelType;
        const char* serviceKind;
    };
    const std::vector<Case> cases = {{1, 0, "create_role"}, {2, 2, "login"}, {3, 1, "level"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gameType);
        const size_t before = texts("submitSuccess").size();
        submit(c.gameType, std::to_string(10 + c.gameType));
        ASSERT_TRUE(runGameLoopUntil([&] { return texts("submitSuccess").size() > before; }));
        EXPECT_NE(channelRecord().find("submiInfo " + std::to_string(c.channelType) +
                                       " s1|Server 1|r100|Brevin|" + std::to_string(10 + c.gameType) +
                                       "|1765843200"),
                  std::string::npos)
            << channelRecord();
        const QJsonArray reports = m_sandbox->testGet("reports").value("reports").toArray();
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_EQ(reports.last().toObject().value("kind").toString().toStdString(), c.serviceKind);
    }
    EXPECT_TRUE(texts("submitFailure").empty());
    EXPECT_TRUE(debugHas("coreSubmit"));
}

TEST_F(ChannelAdapter, PaymentOutcomesFollowTheChannelsDecision)
{
    if (reran())
        return;
    ASSERT_NO_FATAL_FAILURE(loggedIn());
    submit(3, "27");
    ASSERT_TRUE(runGameLoopUntil([] { return !texts("submitSuccess").empty(); }));

    BrowserDouble browser;
    QDesktopServices::setUrlHandler("https", &browser, "open");

    // The channel gets the twelve texts in its order, with the level of the latest report.
    writeChannel({{"pay", "none"}});
    pay();
    runGameLoopFor(200);
    EXPECT_TRUE(texts("payResult").empty());
    EXPECT_NE(
        channelRecord().find("pay crystal60|demo01|60 crystals|t1|t10|t7|ext|r100|Brevin|27|s1|Server 1"),
        std::string::npos)
        << channelRecord();

    writeChannel({{"pay", "report"}, {"payMessage", "paid by channel"}});
    pay();
    ASSERT_TRUE(runGameLoopUntil([] { return !texts("payResult").empty(); }));
    EXPECT_EQ(texts("payResult"), std::vector<std::string>{"paid by channel"});

    writeChannel({{"pay", "web"}, {"payUrl", "https://channel.example.com/pay?o=1"}});
    pay();
    ASSERT_TRUE(runGameLoopUntil([&] { return !browser.opened.isEmpty(); }));
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://channel.example.com/pay?o=1")});
    EXPECT_EQ(texts("payResult").size(), 1u);

    // Through the SDK: it creates the order for the channel's order id and opens its payment window.
    writeChannel({{"pay", "sdk"}});
    pay();
    ASSERT_TRUE(runGameLoopUntil([] { return shownWindow("PayDialog") != nullptr; }))
        << g_debug.join('\n').toStdString();
    const QString orderId = lastCreatedOrder();
    ASSERT_FALSE(orderId.isEmpty()) << g_debug.join('\n').toStdString();
    const QJsonObject order = m_sandbox->testGet("order", {{"order_id", orderId.toStdString()}});
    const QJsonObject fields = order.value("fields").toObject();
    // Every text the adapter forwards, each in its own place.
    const std::map<QString, QString> forwarded{
        {"product_id", "crystal60"},   {"server_id", "s1"},     {"server_name", "Server 1"},
        {"role_id", "r100"},           {"role_name", "Brevin"}, {"product_name", "60 crystals"},
        {"extra", "cvpay:demo01:t10"}, {"account", "demo01"},   {"extend", "ext"}};
    for (const auto& [field, value] : forwarded)
        EXPECT_EQ(fields.value(field).toString().toStdString(), value.toStdString())
            << field.toStdString() << " in " << QJsonDocument(order).toJson().toStdString();
    EXPECT_TRUE(fields.value("app_order_id").toString().startsWith("CH"));
    EXPECT_EQ(texts("payResult").size(), 1u);

    // The game's callback goes along: a refused order reaches it.
    shownWindow("PayDialog")->close();
    ASSERT_TRUE(m_sandbox->setFault("PayMulti/createOrder", "http-error-json:502*1"));
    pay();
    ASSERT_TRUE(runGameLoopUntil([] { return texts("payResult").size() == 2; }));
    EXPECT_EQ(texts("payResult")[1], "\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE7\xB9\x81\xE5\xBF\x99"
                                     "\xEF\xBC\x8C\xE8\xAF\xB7\xE7\xA8\x8D\xE5\x90\x8E\xE5\x86\x8D"
                                     "\xE8\xAF\x95"); // 服务器繁忙，请稍后再试
    QDesktopServices::unsetUrlHandler("https");
}

TEST_F(ChannelAdapter, WithoutTheSdkLibraryInitStopsAndAPaymentReportsLoadingDllErr)
{
    if (reran())
        return;
    // An installation that lacks the account SDK: the adapter and the channel SDK only.
    const std::string folder = g_environment->root() + "/no-sdk";
    std::filesystem::create_directories(folder);
    for (const char* file : {"libVantrel.so", "libCoreSDK.so"})
        std::filesystem::copy_file(std::string(SELKA_GAME_DIR) + "/" + file, folder + "/" + file);
    load(folder);
    startServices();
    writeChannel({{"pay", "sdk"}});

    gameInit();
    // The channel answers at once; after that nothing may follow.
    runGameLoopFor(1000);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_NE(channelRecord().find("vuroInit 0"), std::string::npos);

    m_vantrel.gameLogin(loginSuccess, loginFailure);
    submit(2, "5");
    pay();
    ASSERT_TRUE(runGameLoopUntil([] { return !texts("payResult").empty(); }));
    runGameLoopFor(200);
    EXPECT_EQ(texts("payResult"), std::vector<std::string>{"loading dll err"});
    ASSERT_EQ(g_calls.size(), 1u) << "no login or report callback without the SDK";
    EXPECT_NE(channelRecord().find("submiInfo 2 s1|Server 1|r100|Brevin|5|1765843200"), std::string::npos);
    EXPECT_FALSE(debugHas("coreSubmit"));
}

TEST_F(ChannelAdapter, ConversionsThroughTheLoadedLibraryReturnCopiesTheGameFrees)
{
    if (reran())
        return;
    load();
    // The test process runs under a UTF-8 (or plain C) locale; GBK is covered by the conversion table.
    for (auto convert : {m_vantrel.ansiToUtf8QS, m_vantrel.gbkToUtf8QS, m_vantrel.unicodeToUtf8QS}) {
        for (const char* input : {"Selka Online 1.0", ""}) {
            char* copy = convert(input);
            ASSERT_NE(copy, nullptr);
            EXPECT_STREQ(copy, input);
            EXPECT_NE(copy, input);
            std::free(copy);
        }
        char* empty = convert(nullptr);
        ASSERT_NE(empty, nullptr);
        EXPECT_STREQ(empty, "");
        std::free(empty);
    }
}

int main(int argc, char** argv)
{
    SdkTestEnvironment environment;
    g_environment = &environment;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "AdapterTest.moc"
