/*
 * Drives the channel adapter as a game would: reads key=value settings and a comma-separated step
 * list from the session file, loads the adapter library and binds its exports, then runs the steps
 * one at a time from the client's loop. Each step calls the adapter and waits for its callback, a
 * timeout, or for pay the SDK's windows to open and close; stepDone then schedules the next step
 * or, on failure, finish. All state lives in the single g_session, and every event is appended to
 * the record file as one line.
 */
#include "outside/gameclient/GameSession.h"

#include "adapter/Vantrel.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

using TextCallback = VantrelTextCallback;

struct Exports
{
    // Each pointer takes its type from the adapter header's declaration, so calls through it are
    // checked against those signatures.
    decltype(&::gameInit) gameInit = nullptr;
    decltype(&::gameLogin) gameLogin = nullptr;
    decltype(&::gameLogout) gameLogout = nullptr;
    decltype(&::gamePay) gamePay = nullptr;
    decltype(&::gameSubmitInfo) gameSubmitInfo = nullptr;
    decltype(&::ansiToUtf8QS) ansiToUtf8QS = nullptr;
    decltype(&::gbkToUtf8QS) gbkToUtf8QS = nullptr;
    decltype(&::unicodeToUtf8QS) unicodeToUtf8QS = nullptr;
};

struct Session
{
    std::map<std::string, std::string> settings;
    std::vector<std::string> steps;
    // Index of the next step to run; finish sets it to the end so later runs stop.
    size_t next = 0;
    std::string waitingFor; // the step whose callback is awaited
    unsigned timeout = 0;
    // Set once an SDK window appears during pay; the pay step ends when the windows are all gone
    // after that.
    bool payWindowSeen = false;
    std::map<std::uintptr_t, std::string> sdkWindows; // shown at the last look
    unsigned windowWatch = 0;
    std::string recordFile = kRecordFile;
    Exports adapter;
    void (*finished)() = nullptr;
};

Session g_session;

void record(const std::string& line)
{
    // The file is opened and closed for each line, so every line is on disk as soon as it is
    // written.
    std::ofstream out(g_session.recordFile, std::ios::binary | std::ios::app);
    out << line << "\n";
}

// A callback text on one record line: line breaks and backslashes escaped.
std::string escaped(const char* text)
{
    std::string out;
    // A null text is recorded as empty; a real line break becomes the two characters backslash and
    // n, so each callback stays on one record line.
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n')
            out += "\\n";
        else if (*p == '\\')
            out += "\\\\";
        else
            out += *p;
    }
    return out;
}

std::string setting(const std::string& key, const std::string& fallback)
{
    const auto it = g_session.settings.find(key);
    return it == g_session.settings.end() ? fallback : it->second;
}

// A text of the session file, in the game's code page, converted the way the game must.
std::string converted(const std::string& key, const std::string& fallback, bool localEightBit = false)
{
    // localEightBit picks gbkToUtf8QS, otherwise ansiToUtf8QS; the result is released with
    // std::free, and a null result yields an empty text.
    const std::string native = setting(key, fallback);
    char* utf8 = localEightBit ? g_session.adapter.gbkToUtf8QS(native.c_str())
                               : g_session.adapter.ansiToUtf8QS(native.c_str());
    std::string text = utf8 ? utf8 : "";
    std::free(utf8);
    return text;
}

char* c(std::string& text)
{
    // Gives the adapter's char* parameters a writable pointer into a local string that lives until
    // the calling step returns.
    return text.data();
}

void runNextStep();
bool watchSdkWindows();

bool runNextStepFromLoop()
{
    runNextStep();
    return false;
}

void finish()
{
    if (g_session.windowWatch) {
        stopTimer(g_session.windowWatch);
        g_session.windowWatch = 0;
    }
    g_session.waitingFor.clear();
    g_session.next = g_session.steps.size();
    if (g_session.finished)
        g_session.finished();
    // Cleared after the call, so finished runs at most once however often finish is reached.
    g_session.finished = nullptr;
}

// The awaited callback (or its timeout) ends a step; `ok` false ends the session.
void stepDone(const std::string& step, bool ok)
{
    // Late callbacks and timeouts of a step no longer awaited are ignored, so each step ends once.
    if (g_session.waitingFor != step)
        return;
    g_session.waitingFor.clear();
    // The timeout is stopped so it cannot end the next step that will be awaited.
    if (g_session.timeout) {
        stopTimer(g_session.timeout);
        g_session.timeout = 0;
    }
    if (!ok) {
        showStatus(step + " failed");
        finish();
        return;
    }
    // The next step starts from the client's loop rather than inside the adapter's callback that
    // led here.
    startTimer(0, runNextStepFromLoop);
}

bool stepTimedOut()
{
    // The timer is over once it fires, so its id is cleared before stepDone, which would otherwise
    // stop it.
    g_session.timeout = 0;
    const std::string step = g_session.waitingFor;
    record("timeout " + step);
    // A payment's window may stay open for long: the session goes on; anything else ends it.
    stepDone(step, step == "pay");
    return false;
}

void await(const std::string& step, int defaultMs)
{
    // Armed before the adapter call, so a callback that arrives during the call itself already
    // finds its step awaited.
    g_session.waitingFor = step;
    // A session line such as "loginWaitMs=5000" overrides the default; text that is not a number
    // gives 0, a timeout at the loop's next pass.
    const int ms = std::atoi(setting(step + "WaitMs", std::to_string(defaultMs)).c_str());
    g_session.timeout = startTimer(static_cast<unsigned>(ms), stepTimedOut);
}

#define CALLBACK(name, step, ok)                                                                             \
    void name(char* text)                                                                                    \
    {                                                                                                        \
        watchSdkWindows();                                                                                   \
        record(std::string("callback " #name "=") + escaped(text));                                          \
        showCallback(std::string(#name ": ") + escaped(text).substr(0, 90));                                 \
        stepDone(step, ok);                                                                                  \
    }
// Each callback first updates the SDK window record, so window lines precede the callback's own
// line, then records its text, shows its first 90 characters and ends its step.
CALLBACK(initSuccess, "init", true)
CALLBACK(initFailure, "init", false)
CALLBACK(loginSuccess, "login", true)
CALLBACK(loginFailure, "login", false)
CALLBACK(submitSuccess, "submit", true)
CALLBACK(submitFailure, "submit", true)
CALLBACK(payResult, "pay", true)
#undef CALLBACK

// The SDK's windows as the game sees them over its own: each one shown and closed is recorded
// with its size. A paid order is not called back: the payment window tells the player (a toast)
// and closes, so the pay step ends once the SDK's windows have come and gone.
bool watchSdkWindows()
{
    // Compares the windows shown now with those of the last look: ids gone are recorded as closed,
    // new ids as shown.
    const std::map<std::uintptr_t, std::string> now = shownSdkWindows();
    for (const auto& [id, size] : g_session.sdkWindows)
        if (!now.count(id))
            record("sdk window closed " + size);
    for (const auto& [id, size] : now)
        if (!g_session.sdkWindows.count(id))
            record("sdk window shown " + size);
    g_session.sdkWindows = now;
    if (g_session.waitingFor == "pay") {
        if (!now.empty()) {
            g_session.payWindowSeen = true;
        } else if (g_session.payWindowSeen) {
            record("payment window closed");
            showCallback("payment window closed");
            stepDone("pay", true);
        }
    }
    // Returns true so the 100 ms watch keeps running; it is also called directly from each
    // callback.
    return true;
}

bool readyPoll()
{
    // Returns false once the ready step is no longer awaited, for example after its timeout, which
    // stops the poll.
    if (g_session.waitingFor != "ready")
        return false;
    // Returns true to look again after 50 ms while the file is missing.
    if (!std::ifstream(kReadyFile))
        return true;
    record("ready");
    stepDone("ready", true);
    return false;
}

void runNextStep()
{
    if (g_session.next >= g_session.steps.size()) {
        finish();
        return;
    }
    const std::string step = g_session.steps[g_session.next++];
    showStatus("step: " + step);
    record("step " + step);
    Exports& a = g_session.adapter;
    if (step == "init") {
        std::string gameName = converted("gameName", "Selka Online");
        std::string bundleId = setting("bundleId", "com.selka.online");
        std::string coreParam4 = setting("coreParam4", "");
        std::string jhAppId = setting("jhAppId", "jh1001");
        std::string packageId = setting("packageId", "pkg1001");
        std::string coreParam5 = setting("coreParam5", "");
        std::string appId = setting("appId", "1001");
        std::string appSecret = setting("appSecret", "");
        std::string reserved = setting("reservedText", "");
        // Waits up to 30 s for initSuccess or initFailure unless initWaitMs says otherwise.
        await("init", 30000);
        a.gameInit(reinterpret_cast<VantrelWindowHandle>(gameWindowId()), c(gameName), c(bundleId),
                   c(coreParam4), c(jhAppId), c(packageId), c(coreParam5), c(appId), c(appSecret),
                   c(reserved), initSuccess, initFailure);
    } else if (step == "login") {
        await("login", 30000);
        a.gameLogin(loginSuccess, loginFailure);
    } else if (step == "submit") {
        std::string serverId = setting("serverId", "s1");
        std::string serverName = converted("serverName", "Server 1", true);
        std::string roleId = setting("roleId", "r100");
        std::string roleName = converted("roleName", "Brevin");
        std::string roleLevel = setting("roleLevel", "12");
        std::string createTime = setting("createTime", "1765843200");
        record("converted roleName=" + roleName + " serverName=" + serverName);
        await("submit", 30000);
        // submitType defaults to 2; non-numeric text gives 0.
        a.gameSubmitInfo(std::atoi(setting("submitType", "2").c_str()), c(serverId), c(serverName), c(roleId),
                         c(roleName), c(roleLevel), c(createTime), submitSuccess, submitFailure);
    } else if (step == "pay") {
        std::string first;
        std::string payText1 = setting("payText1", "1");
        std::string serverId = setting("serverId", "s1");
        std::string serverName = converted("serverName", "Server 1", true);
        std::string roleId = setting("roleId", "r100");
        std::string roleName = converted("roleName", "Brevin");
        std::string productName = converted("productName", "60 crystals");
        std::string payText7 = setting("payText7", "600");
        std::string payText8 = setting("payText8", "crystal60");
        std::string account = setting("account", "demo01");
        std::string payText10 = setting("payText10", "6");
        std::string extend = setting("extend", "ext");
        // Only 3 s by default: a pay step whose window stays open times out and the session still
        // goes on.
        await("pay", 3000);
        // Reset as each pay starts, so a window seen during an earlier pay does not end this one.
        g_session.payWindowSeen = false;
        a.gamePay(c(first), c(payText1), c(serverId), c(serverName), c(roleId), c(roleName), c(productName),
                  c(payText7), c(payText8), c(account), c(payText10), c(extend), payResult);
    } else if (step == "ready") {
        // The player enters the game: the file "SELKAClient.ready" in the game folder stands for
        // that press (tests and the demo create it when the login may begin).
        await("ready", 60000);
        startTimer(50, readyPoll);
    } else if (step == "logout") {
        // Logout has no callback, so the next step is scheduled at once.
        a.gameLogout();
        startTimer(0, runNextStepFromLoop);
    } else {
        // An unknown or empty step name, such as the empty step in "init,,login", ends the
        // session.
        record("unknown step " + step);
        finish();
    }
}

template <typename F> bool bind(void* library, const char* name, F& function)
{
    // Returns whether the adapter exports the name; the function pointer is assigned either way.
    function = reinterpret_cast<F>(librarySymbol(library, name));
    return function != nullptr;
}

} // namespace

bool startGameSession(const SessionFiles& files, void (*finished)())
{
    g_session.recordFile = files.record;
    // Without a session file, false is returned before anything is recorded or any timer starts.
    std::ifstream in(files.session);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        // A trailing \r is dropped so files with CRLF line ends read the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        // The key ends at the first '=': "extend=a=b" sets extend to "a=b"; a repeated key keeps
        // its last value.
        g_session.settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (!files.steps.empty())
        g_session.settings["steps"] = files.steps;
    // Steps split on commas with no trimming: "init, login" yields the step " login", which is
    // unknown.
    std::istringstream steps(setting("steps", "init,login,submit,logout"));
    for (std::string step; std::getline(steps, step, ',');)
        g_session.steps.push_back(step);
    g_session.finished = finished;

    // A session "adapter=" line overrides the client's default library path.
    const std::string path = setting("adapter", files.adapter);
    std::string error;
    void* library = loadLibrary(path, error);
    // A missing or incomplete adapter still counts as a started session: it is recorded, finish
    // runs finished, and true is returned.
    if (!library) {
        record("adapter not loaded: " + error);
        finish();
        return true;
    }
    Exports& a = g_session.adapter;
    // The single & binds every export before the result is judged, so each missing one leaves its
    // own pointer null without skipping the others.
    if (!(bind(library, "gameInit", a.gameInit) & bind(library, "gameLogin", a.gameLogin) &
          bind(library, "gameLogout", a.gameLogout) & bind(library, "gamePay", a.gamePay) &
          bind(library, "gameSubmitInfo", a.gameSubmitInfo) & bind(library, "ansiToUtf8QS", a.ansiToUtf8QS) &
          bind(library, "gbkToUtf8QS", a.gbkToUtf8QS))) {
        record("adapter incomplete");
        finish();
        return true;
    }
    record("adapter loaded");
    // Windows are watched from before the first step, which starts at the loop's next pass.
    g_session.windowWatch = startTimer(100, watchSdkWindows);
    startTimer(0, runNextStepFromLoop);
    return true;
}
