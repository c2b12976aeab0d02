// One measured run in a fresh process (the adapter's and the SDK's state live as long as the
// process). Mode "adapter": load libVantrel into a process without Qt, gameInit, until the game's
// onInitSuccess; then gameLogin until onLoginSuccess (game-box token, verified by the channel).
// Mode "sdk", the peer: a host creates its own QApplication, loads corvessaSDK2, setSDKParameters
// and initSDK until onSuccess; then the SDK's gameLogin until onLogin. Both against the sandbox
// and the game box that bench/adapter_init.sh runs on loopback (nothing of Qt may run in this
// process before the adapter is loaded). Prints "key value" lines (ms).
//   adapter_init_bench adapter|sdk SERVICE_ROOT CA_FILE APP_SECRET BOX_PORT BOX_OUTPUT_FILE
#include "tests/adapter/AdapterHost.h"
#include "tests/sdk/SdkTestEnvironment.h"

#include <QApplication>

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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7)
        return std::fprintf(stderr, "usage: %s adapter|sdk ROOT CA SECRET BOX_PORT BOX_OUTPUT\n", argv[0]), 2;
    const bool adapter = std::strcmp(argv[1], "adapter") == 0;
    const std::string root = argv[2], ca = argv[3], secret = argv[4], boxPort = argv[5], boxOutput = argv[6];
    const std::string appId = "1001";
    SdkTestEnvironment environment;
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

    // The SDK takes the box's token during its initialisation and then closes the connection.
    if (!runGameLoopUntil([&] { return boxLines(boxOutput, "closed") > closedBefore; }, 10000))
        return std::fprintf(stderr, "no box token\n"), 1;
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
