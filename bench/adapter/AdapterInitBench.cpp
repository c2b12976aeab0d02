// One measured run in a fresh process (the adapter's and the SDK's state live as long as the
// process). Mode "adapter": load libVantrel into a process without Qt, gameInit, until the game's
// onInitSuccess; then gameLogin until onLoginSuccess (verified by the channel). Mode "sdk", the
// peer: a host creates its own QApplication, loads corvessaSDK2, setSDKParameters and initSDK until
// onSuccess; then the SDK's gameLogin until onLogin. Both against the sandbox and the game box that
// bench/adapter_init.sh runs on loopback (nothing of Qt may run in this process before the adapter
// is loaded). Prints "key value" lines (ms).
//   adapter_init_bench adapter|sdk SERVICE_ROOT CA_FILE APP_SECRET BOX_PORT BOX_OUTPUT_FILE [FLOW SAVED]
// FLOW "box" (default): the login is the game box's token. "save": no token; the login window
// opens, demo01 logs in on its account page, and the documents folder (the saved account) is copied
// to the folder SAVED. "auto": SAVED is copied in first, so gameLogin opens the automatic login,
// which counts down and logs the saved account in; printed from gameLogin and from the end of the
// countdown (the login request leaving) to the game's callback.
#include "tests/adapter/TestGame.h"
#include "tests/sdk/support/SdkTestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

bool g_initDone = false;
bool g_loginDone = false;
void initDone(char*)
{
    g_initDone = true;
}
void loginDone(char*)
{
    g_loginDone = true;
}
void failed(char* text)
{
    std::fprintf(stderr, "failed: %s\n", text ? text : "");
    std::exit(1);
}

// Lines the game box wrote so far that start with `prefix`.
int boxLines(const std::string& file, const std::string& prefix)
{
    std::ifstream in(file);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.rfind(prefix, 0) == 0;
    return count;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The player's part of a first login: the account page of the login window, demo01's name and
// password, the agreement box, the login button.
bool logInOnAccountPage()
{
    QWidget* window = nullptr;
    if (!runGameLoopUntil([&] { return (window = shownWindow("BaseLoginDialog")) != nullptr; }, 10000))
        return false;
    window->findChild<QAbstractButton*>("accountLoginButton")->click();
    QWidget* page = window->findChild<QWidget*>("AccountLoginWidget");
    if (!page)
        return false;
    page->findChild<QLineEdit*>("accountEidt")->setText("demo01");
    page->findChild<QLineEdit*>("passwordEdit")->setText("demo123");
    page->findChild<QWidget*>("agreementWidget")->findChild<QAbstractButton*>("checkButton")->click();
    page->findChild<QAbstractButton*>("loginButton")->click();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 9)
        return std::fprintf(
                   stderr, "usage: %s adapter|sdk ROOT CA SECRET BOX_PORT BOX_OUTPUT [box|save|auto SAVED]\n",
                   argv[0]),
               2;
    const bool adapter = std::strcmp(argv[1], "adapter") == 0;
    const std::string root = argv[2], ca = argv[3], secret = argv[4], boxPort = argv[5], boxOutput = argv[6];
    const std::string flow = argc == 9 ? argv[7] : "box";
    const std::string saved = argc == 9 ? argv[8] : "";
    const std::string appId = "1001";
    SdkTestEnvironment environment;
    namespace fs = std::filesystem;
    if (flow == "auto")
        fs::copy(saved, environment.documentsFolder(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The override file: Base64 of the JSON (no Qt may run before the adapter's load).
    const std::string json = "{\"appId\":\"" + appId + "\",\"appSecret\":\"" + secret +
                             "\",\"serviceRoot\":\"" + root + "\",\"caFile\":\"" + ca +
                             "\",\"gameBoxPort\":" + boxPort + "}";
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (size_t i = 0; i < json.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(json[i]) << 16;
        if (i + 1 < json.size())
            n |= static_cast<unsigned char>(json[i + 1]) << 8;
        if (i + 2 < json.size())
            n |= static_cast<unsigned char>(json[i + 2]);
        base64 += alphabet[(n >> 18) & 63];
        base64 += alphabet[(n >> 12) & 63];
        base64 += i + 1 < json.size() ? alphabet[(n >> 6) & 63] : '=';
        base64 += i + 2 < json.size() ? alphabet[n & 63] : '=';
    }
    std::ofstream(environment.gameFolder() + "/sdkSettings.ini") << "[Section]\nsdkParam=" << base64 << "\n";
    std::ofstream(environment.gameFolder() + "/CoreSDK.ini")
        << "[Channel]\nserviceRoot=" << root << "\nappId=" << appId << "\nappSecret=" << secret
        << "\ncaFile=" << ca << "\n";
    const int closedBefore = boxLines(boxOutput, "closed");
    std::unique_ptr<QApplication> hostApplication;
    int hostArgc = 1;

    const auto start = std::chrono::steady_clock::now();
    VantrelExports vantrel;
    void (*sdkLogin)(TextCallback, TextCallback) = nullptr;
    if (adapter) {
        std::string error;
        vantrel = loadVantrel(error);
        if (!error.empty())
            return std::fprintf(stderr, "%s\n", error.c_str()), 1;
        vantrel.gameInit(nullptr, Text("Selka Online"), Text("com.selka.online"), Text(""), Text("jh"),
                         Text("pkg"), Text(""), Text(appId), Text(secret), Text(""), initDone, failed);
    } else {
        // The peer's host owns its application, as a Qt game would.
        hostApplication = std::make_unique<QApplication>(hostArgc, argv);
        void* sdk = ::dlopen(SELKA_GAME_DIR "/libcorvessaSDK2.so", RTLD_NOW | RTLD_LOCAL);
        auto set =
            reinterpret_cast<void (*)(void*, void*, void*, char*, char*, char*, char*, char*, char*, char*)>(
                ::dlsym(sdk, "setSDKParameters"));
        auto init = reinterpret_cast<void (*)(TextCallback, TextCallback)>(::dlsym(sdk, "initSDK"));
        sdkLogin = reinterpret_cast<void (*)(TextCallback, TextCallback)>(::dlsym(sdk, "gameLogin"));
        if (!set || !init || !sdkLogin)
            return std::fprintf(stderr, "corvessaSDK2 not loaded\n"), 1;
        set(nullptr, nullptr, nullptr, Text(appId), Text(secret), Text("com.selka.online"),
            Text("Selka Online"), Text(""), Text(""), Text(""));
        init(initDone, failed);
    }
    if (!runGameLoopUntil([] { return g_initDone; }, 30000))
        return std::fprintf(stderr, "init timed out\n"), 1;
    std::printf("init_ms %.3f\n", msSince(start));

    const auto login = [&] {
        if (adapter)
            vantrel.gameLogin(loginDone, failed);
        else
            sdkLogin(loginDone, failed);
    };
    if (flow == "save") {
        login();
        if (!logInOnAccountPage() || !runGameLoopUntil([] { return g_loginDone; }, 30000))
            return std::fprintf(stderr, "the login on the account page did not reach the game\n"), 1;
        fs::remove_all(saved);
        fs::copy(environment.documentsFolder(), saved, fs::copy_options::recursive);
    } else if (flow == "auto") {
        const auto loginStart = std::chrono::steady_clock::now();
        login();
        QWidget* window = nullptr;
        if (!runGameLoopUntil([&] { return (window = shownWindow("AutoLoginDialog")) != nullptr; }, 10000))
            return std::fprintf(stderr, "no automatic login window\n"), 1;
        // The countdown timer stops as the login request leaves.
        QTimer* countdown = window->findChild<QTimer*>("countdownTimer");
        if (!countdown || !runGameLoopUntil([&] { return !countdown->isActive(); }, 10000))
            return std::fprintf(stderr, "the countdown did not end\n"), 1;
        const auto countdownEnd = std::chrono::steady_clock::now();
        if (!runGameLoopUntil([] { return g_loginDone; }, 30000))
            return std::fprintf(stderr, "automatic login timed out\n"), 1;
        std::printf("auto_login_ms %.3f\n", msSince(loginStart));
        std::printf("auto_after_countdown_ms %.3f\n", msSince(countdownEnd));
    } else {
        // The SDK takes the box's token during its initialisation and then closes the connection.
        if (!runGameLoopUntil([&] { return boxLines(boxOutput, "closed") > closedBefore; }, 10000))
            return std::fprintf(stderr, "no box token\n"), 1;
        const auto loginStart = std::chrono::steady_clock::now();
        login();
        if (!runGameLoopUntil([] { return g_loginDone; }, 30000))
            return std::fprintf(stderr, "login timed out\n"), 1;
        std::printf("login_ms %.3f\n", msSince(loginStart));
    }
    std::fflush(stdout);
    // Leave at once: the measured state needs no orderly teardown.
    std::_Exit(0);
}
