/*
 * Implements the channel SDK's interface from an INI file, so that tests and the demo choose each
 * outcome. Each operation reads ChannelSettings afresh, appends a line to an optional record file,
 * and answers through later from the application's event loop instead of inside the call. A login
 * in the default mode goes through verifyToken, which posts a signed request on a worker thread
 * with post. Its JSON reply decides the login result, and on success it fills the CoreUserState
 * singleton.
 */
#include "adapter/ChannelSdkInterface.h"

#include "network/HttpClient.h"
#include "outside/sdkservice/RequestSigning.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace {

// The channel's settings, read afresh for every operation so a test can change them between calls.
struct ChannelSettings
{
    // The file path comes from the CORESDK_SETTINGS environment variable when it is set, and from
    // CoreSDK.ini otherwise.
    explicit ChannelSettings()
        : m_settings(qEnvironmentVariableIsSet("CORESDK_SETTINGS") ? qEnvironmentVariable("CORESDK_SETTINGS")
                                                                   : QStringLiteral("CoreSDK.ini"),
                     QSettings::IniFormat)
    {
        m_settings.setIniCodec("UTF-8");
        // Every key is read from the [Channel] section.
        m_settings.beginGroup("Channel");
    }
    std::string text(const char* key, const char* fallback = "") const
    {
        // A missing key yields the fallback, which is empty by default.
        return m_settings.value(key, QString::fromUtf8(fallback)).toString().toStdString();
    }

private:
    QSettings m_settings;
};

// One line per operation with what the channel received, for tests and the demo ("record" key).
void record(const std::string& line)
{
    // The record file is looked up again for every line. An empty "record" key turns recording
    // off, and a file that cannot be opened is skipped without any error.
    const QString path = QString::fromStdString(ChannelSettings().text("record"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QByteArray::fromStdString(line) + '\n');
}

std::string joined(std::initializer_list<const std::string*> texts)
{
    std::string line;
    for (const std::string* text : texts)
        line += (line.empty() ? "" : "|") + *text;
    return line;
}

// A channel SDK answers from the game's loop, never inside the call; `delayMs` after it at the
// earliest.
void later(std::function<void()> work, int delayMs = 0)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object the work is dropped and its callback never runs.
    if (!app)
        return;
    // A positive delay uses a timer; otherwise the work is queued to the application's event loop,
    // so it runs after the caller has returned.
    if (delayMs > 0)
        QTimer::singleShot(delayMs, app, std::move(work));
    else
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// One post to the service, made on a thread of its own through the network layer (the same
// transport and trust as the SDK's on every system); `answer` gets the reply's body, or the
// transport's error text with an empty body, from the application's event loop.
void post(const std::string& url, const std::string& body, const std::string& caFile,
          std::function<void(std::string body, std::string failure)> answer)
{
    // The lambda captures copies of the arguments, so the thread does not depend on the caller's
    // strings.
    QThread* thread = QThread::create([url, body, caFile, answer] {
        HttpRequest request(url);
        request.method = HTTP_METHOD_POST;
        request.body = body;
        request.caFile = caFile;
        request.headers["Content-Type"] = "application/x-www-form-urlencoded";
        request.timeoutMs = 30000;
        const HttpResponse response = PerformHttpRequest(request);
        // With no transport error, the failure text is the HTTP status text, which is used only if
        // the body turns out not to be JSON.
        const std::string failure =
            response.error ? response.error.message : std::string(HttpStatusText(response.status));
        // The answer is queued onto the application object's thread rather than run on the worker
        // thread.
        later([answer, reply = response.body, failure] { answer(reply, failure); });
    });
    // The thread deletes itself once it has finished.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void verifyToken(const std::string& userId, const std::string& accessToken,
                 std::function<void(loginBean)> done, std::function<void(std::string)> error)
{
    const ChannelSettings settings;
    const std::string root = settings.text("serviceRoot");
    // A missing serviceRoot reports an error asynchronously. The check also guarantees that
    // root.back() below reads a character that exists.
    if (root.empty()) {
        later([error] { error("channel: no serviceRoot to verify the login with"); });
        return;
    }
    const sandbox::FieldMap fields{{"access_token", accessToken}, {"app_id", settings.text("appId")}};
    // A slash is added only when it is missing, so both ".../api" and ".../api/" become
    // ".../api/user/me".
    const std::string url = root + (root.back() == '/' ? "" : "/") + "user/me";
    post(url, sandbox::signedBody(fields, settings.text("appSecret")), settings.text("caFile"),
         [userId, done, error](const std::string& body, const std::string& failure) {
             const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
             // A body that is not a JSON object, such as an empty body after a transport error,
             // goes to error with the failure text.
             if (!document.isObject()) {
                 error("channel: " + failure);
                 return;
             }
             const QJsonObject object = document.object();
             loginBean bean;
             // A refusal from the service reaches done as LOGIN_FAILURE carrying the service's
             // msg, not the error callback.
             if (!object.value("success").toBool()) {
                 bean.state = LOGIN_FAILURE;
                 bean.message = object.value("msg").toString().toStdString();
                 done(bean);
                 return;
             }
             const QJsonObject data = object.value("data").toObject();
             const std::string serviceUserId =
                 QString::number(data.value("user_id").toVariant().toLongLong()).toStdString();
             if (serviceUserId != userId) {
                 bean.state = LOGIN_FAILURE;
                 bean.message = "channel: the token belongs to another user";
             } else if (!data.value("real_name_verified").toBool()) {
                 bean.state = LOGIN_REAL_NAME_REQUIRED;
                 bean.message = "channel: real-name verification required";
             } else {
                 // The shared user state changes only on success, and the optional changed
                 // callback runs after it has been filled.
                 CoreUserState* user = CoreUserState::getInstance();
                 user->state = 1;
                 user->userText1 = "ch" + userId;
                 user->userText2 = data.value("username").toString().toStdString();
                 bean.state = LOGIN_SUCCESS;
                 bean.message = "ok";
                 bean.result =
                     QJsonDocument(QJsonObject{{"channel_user_id", QString::fromStdString(user->userText1)},
                                               {"user_id", QString::fromStdString(userId)},
                                               {"username", QString::fromStdString(user->userText2)}})
                         .toJson(QJsonDocument::Compact)
                         .toStdString();
                 if (user->changed)
                     user->changed();
             }
             done(bean);
         });
}

} // namespace

CoreUserState* CoreUserState::getInstance()
{
    // A function-local static, so every caller shares the one instance.
    static CoreUserState state;
    return &state;
}

CoreSDK::CoreSDK() = default;

void CoreSDK::setCoreParameters(const std::string& gameName, const std::string& bundleId,
                                const std::string& packageId, const std::string& coreParam4,
                                const std::string& coreParam5, void* hostWidget, void* hostLayout,
                                void* gameWindow)
{
    // Only the values are recorded, along with whether the host pointers and the window were
    // given.
    record("setCoreParameters " + joined({&gameName, &bundleId, &packageId, &coreParam4, &coreParam5}) +
           (hostWidget && hostLayout ? " host" : " no-host") + (gameWindow ? " window" : " no-window"));
}

void CoreSDK::vuroInit(std::function<void(initBean)> done)
{
    const ChannelSettings settings;
    initBean bean;
    // Only the value "fail" fails; any other value, or no value, takes the success branch.
    if (settings.text("init", "ok") == "fail") {
        bean.state = INIT_FAILURE;
        bean.message = settings.text("initMessage", "channel initialisation failed");
    } else {
        bean.message = "ok";
        bean.cp_channel_id = settings.text("cpChannelId", "1001");
        bean.channel_id = settings.text("channelId", "selka-pc");
        bean.policyUrl = settings.text("policyUrl", "https://channel.example.com/policy");
        bean.agreementUrl = settings.text("agreementUrl", "https://channel.example.com/agreement");
    }
    record("vuroInit " + std::to_string(bean.state));
    later([done, bean] { done(bean); });
}

void CoreSDK::vuroLogin(const std::string& userId, const std::string& unused1, const std::string& unused2,
                        const std::string& accessToken, std::function<void(loginBean)> done,
                        std::function<void(std::string)> error)
{
    record("vuroLogin " + userId + "|" + unused1 + "|" + unused2 + "|" +
           (accessToken.empty() ? "no-token" : "token"));
    const ChannelSettings settings;
    const std::string mode = settings.text("login", "verify");
    if (mode == "fail") {
        loginBean bean;
        bean.state = LOGIN_FAILURE;
        bean.message = settings.text("loginMessage", "channel login refused");
        // atoi turns a non-numeric delay into 0, which means a queued answer with no timer.
        later([done, bean] { done(bean); }, std::atoi(settings.text("loginDelayMs", "0").c_str()));
    } else if (mode == "error") {
        const std::string text = settings.text("loginMessage", "channel unreachable");
        later([error, text] { error(text); });
    } else {
        // Any mode other than "fail" or "error" verifies the token with the service.
        verifyToken(userId, accessToken, std::move(done), std::move(error));
    }
}

void CoreSDK::pay(const std::string& payText8, const std::string& account, const std::string& productName,
                  const std::string& payText1, const std::string& payText10, const std::string& payText7,
                  const std::string& extend, const std::string& roleId, const std::string& roleName,
                  const std::string& roleLevel, const std::string& serverId, const std::string& serverName,
                  std::function<void(payBean)> done)
{
    record("pay " + joined({&payText8, &account, &productName, &payText1, &payText10, &payText7, &extend,
                            &roleId, &roleName, &roleLevel, &serverId, &serverName}));
    const ChannelSettings settings;
    // Unknown modes give PAY_NONE; only "sdk", the default, makes an order id and passes the
    // product through.
    const std::string mode = settings.text("pay", "sdk");
    payBean bean;
    bean.message = settings.text("payMessage", "channel payment reported");
    if (mode == "report") {
        bean.state = PAY_REPORT;
    } else if (mode == "web") {
        bean.state = PAY_WEB_PAGE;
        bean.url = settings.text("payUrl", "https://channel.example.com/pay");
    } else if (mode == "sdk") {
        bean.state = PAY_THROUGH_SDK;
        // The order id comes from the current time in milliseconds, so two calls in the same
        // millisecond share an id.
        bean.orderId = "CH" + std::to_string(QDateTime::currentMSecsSinceEpoch());
        bean.productId = payText8;
    } else {
        bean.state = PAY_NONE;
    }
    later([done, bean] { done(bean); });
}

void CoreSDK::submiInfo(enumSubmitTyper type, const std::string& serverId, const std::string& serverName,
                        const std::string& roleId, const std::string& roleName, const std::string& roleLevel,
                        const std::string& createTime, std::function<void(baseBean<baseType>)> done)
{
    record("submiInfo " + std::to_string(type) + " " +
           joined({&serverId, &serverName, &roleId, &roleName, &roleLevel, &createTime}));
    baseBean<baseType> bean;
    bean.state = 1;
    bean.message = "ok";
    bean.result = BASE_ACCEPTED;
    later([done, bean] {
        // done may be empty, so it is checked before the call.
        if (done)
            done(bean);
    });
}
