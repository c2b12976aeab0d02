// One measured run in a fresh process (the adapter's and the SDK's state live as long as the
// process). Mode "adapter": load libVantrel into a process without Qt, gameInit, until the game's
// onInitSuccess; then gameLogin until onLoginSuccess (game-box token, verified by the channel).
// Mode "sdk", the peer: a host creates its own QApplication, loads corvessaSDK2, setSDKParameters
// and initSDK until onSuccess; then the SDK's gameLogin until onLogin. Both against the sandbox
// and the game box on loopback, started before the clock runs. Prints "key value" lines (ms).
#include "AdapterHost.h"
#include "SandboxServer.h"
#include "SdkTestEnvironment.h"

#include <QApplication>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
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

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const bool adapter = argc > 1 && std::strcmp(argv[1], "adapter") == 0;
    SdkTestEnvironment environment;
    // The services run beside this process; a temporary application serves their start-up only
    // in the peer's mode, where the host owns one anyway.
    std::unique_ptr<QApplication> hostApplication;
    int hostArgc = 1;
    if (!adapter)
        hostApplication = std::make_unique<QApplication>(hostArgc, argv);

    SandboxConfig config;
    config.demo = true;
    SandboxServer sandbox(config);
    GameBoxProcess box;
    if (!sandbox.start() ||
        !box.start({"--from-sandbox", sandbox.root(), "--account", "demo01", "--ca", sandbox.caFile()})) {
        std::fprintf(stderr, "services: %s %s\n", sandbox.error().c_str(), box.error().c_str());
        return 1;
    }
    const QJsonObject token = sandbox.testPost("token", {{"username", "demo01"}});
    sandbox.post("user/identity", {{"app_id", config.appId},
                                   {"access_token", token.value("access_token").toString().toStdString()},
                                   {"identity", "11010519491231002X"},
                                   {"name", "\xE5\xBC\xA0\xE4\xB8\x89"}});
    sandbox.writeSdkSettings(environment.gameFolder(), QJsonObject{{"gameBoxPort", box.port()}});
    std::ofstream(environment.gameFolder() + "/CoreSDK.ini")
        << "[Channel]\nserviceRoot=" << sandbox.root() << "\nappId=" << config.appId
        << "\nappSecret=" << config.appSecret << "\ncaFile=" << sandbox.caFile() << "\n";

    const auto start = std::chrono::steady_clock::now();
    VantrelExports vantrel;
    void (*sdkLogin)(TextCallback, TextCallback) = nullptr;
    if (adapter) {
        std::string error;
        vantrel = loadVantrel(error);
        if (!error.empty())
            return std::fprintf(stderr, "%s\n", error.c_str()), 1;
        vantrel.gameInit(nullptr, Text("Selka Online"), Text("com.selka.online"), Text(""), Text("jh"), Text("pkg"),
                         Text(""), Text(config.appId), Text(config.appSecret), Text(""), initDone, failed);
    } else {
        void* sdk = ::dlopen(SELKA_GAME_DIR "/libcorvessaSDK2.so", RTLD_NOW | RTLD_LOCAL);
        auto set = reinterpret_cast<void (*)(void*, void*, void*, char*, char*, char*, char*, char*, char*, char*)>(
            ::dlsym(sdk, "setSDKParameters"));
        auto init = reinterpret_cast<void (*)(TextCallback, TextCallback)>(::dlsym(sdk, "initSDK"));
        sdkLogin = reinterpret_cast<void (*)(TextCallback, TextCallback)>(::dlsym(sdk, "gameLogin"));
        if (!set || !init || !sdkLogin)
            return std::fprintf(stderr, "corvessaSDK2 not loaded\n"), 1;
        set(nullptr, nullptr, nullptr, Text(config.appId), Text(config.appSecret), Text("com.selka.online"),
            Text("Selka Online"), Text(""), Text(""), Text(""));
        init(initDone, failed);
    }
    if (!runGameLoopUntil([] { return g_initDone; }, 30000))
        return std::fprintf(stderr, "init timed out\n"), 1;
    std::printf("init_ms %.3f\n", msSince(start));

    // The SDK takes the box's token during its initialisation and then closes the connection.
    for (std::string line; line.rfind("closed", 0) != 0;) {
        line = box.readLine(10000);
        if (line.empty())
            return std::fprintf(stderr, "no box token\n"), 1;
    }
    const auto loginStart = std::chrono::steady_clock::now();
    if (adapter)
        vantrel.gameLogin(loginDone, failed);
    else
        sdkLogin(loginDone, failed);
    if (!runGameLoopUntil([] { return g_loginDone; }, 30000))
        return std::fprintf(stderr, "login timed out\n"), 1;
    std::printf("login_ms %.3f\n", msSince(loginStart));
    std::fflush(stdout);
    // Leave at once: the measured state needs no orderly teardown.
    std::_Exit(0);
}
