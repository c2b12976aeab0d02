// The C boundary of Vantrel: each export forwards to the adapter's logic; null texts read as empty
// and nothing thrown gets out.
#include "adapter/Vantrel.h"

#include "adapter/ChannelAdapter.h"
#include "adapter/QtApplicationLifetime.h"
#include "adapter/TextConversion.h"

#include <QDebug>

#include <exception>

namespace {

// A null pointer reads as an empty text, as the header promises.
std::string str(const char* text)
{
    return text ? std::string(text) : std::string();
}

// Any exception is logged with the operation's name and swallowed so that none crosses the C
// boundary. Results must therefore be assigned inside work.
template <typename F> void guarded(const char* what, F&& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        qWarning("Vantrel: %s failed: %s", what, e.what());
    } catch (...) {
        qWarning("Vantrel: %s failed", what);
    }
}

void processAttach()
{
    // The address of the exported gameInit lets attachToProcess find this library's own file.
    guarded("load", [] { vantrel::attachToProcess(reinterpret_cast<const void*>(&gameInit)); });
}

void processDetach(bool processExiting)
{
    guarded("unload", [processExiting] { vantrel::detachFromProcess(processExiting); });
}

} // namespace

#if defined(_WIN32)
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    // A non-null reserved at DLL_PROCESS_DETACH means the process is terminating rather than
    // unloading the DLL.
    if (reason == DLL_PROCESS_ATTACH)
        processAttach();
    else if (reason == DLL_PROCESS_DETACH)
        processDetach(reserved != nullptr);
    // Returning TRUE lets the load succeed even when attaching only logged an error.
    return TRUE;
}
#else
__attribute__((constructor)) static void vantrelLoaded()
{
    processAttach();
}
// The library holds a reference on itself once it created the application, so this runs only at
// the process's exit then.
__attribute__((destructor)) static void vantrelUnloaded()
{
    // When the application is ours, this is treated as the process's exit. Otherwise
    // detachFromProcess has nothing of its own to delete.
    processDetach(vantrel::adapterState().ownApplication);
}
#endif

extern "C" {

void gameInit(VantrelWindowHandle gameWindow, char* gameName, char* bundleId, char* coreParam4, char* jhAppId,
              char* packageId, char* coreParam5, char* appId, char* appSecret, char* reservedText,
              VantrelTextCallback onInitSuccess, VantrelTextCallback onInitFailure)
{
    guarded("gameInit", [&] {
        // Every text is copied before the call, so the caller's buffers need to live only during
        // it.
        vantrel::gameInit({reinterpret_cast<void*>(gameWindow), str(gameName), str(bundleId), str(coreParam4),
                           str(jhAppId), str(packageId), str(coreParam5), str(appId), str(appSecret),
                           str(reservedText), onInitSuccess, onInitFailure});
    });
}

void gameLogin(VantrelTextCallback onLoginSuccess, VantrelTextCallback onLoginFailure)
{
    guarded("gameLogin", [&] { vantrel::gameLogin(onLoginSuccess, onLoginFailure); });
}

void gameLogout(void)
{
    guarded("gameLogout", [] { vantrel::gameLogout(); });
}

void gamePay(char*, char* payText1, char* serverId, char* serverName, char* roleId, char* roleName,
             char* productName, char* payText7, char* payText8, char* account, char* payText10, char* extend,
             VantrelTextCallback onPayResult)
{
    guarded("gamePay", [&] {
        // The first argument is dropped; the remaining values follow PayArguments' field order.
        vantrel::gamePay({str(payText1), str(serverId), str(serverName), str(roleId), str(roleName),
                          str(productName), str(payText7), str(payText8), str(account), str(payText10),
                          str(extend), onPayResult});
    });
}

void gameSubmitInfo(int type, char* serverId, char* serverName, char* roleId, char* roleName, char* roleLevel,
                    char* createTime, VantrelTextCallback onSuccess, VantrelTextCallback onFailure)
{
    guarded("gameSubmitInfo", [&] {
        vantrel::gameSubmitInfo({type, str(serverId), str(serverName), str(roleId), str(roleName),
                                 str(roleLevel), str(createTime), onSuccess, onFailure});
    });
}

char* ansiToUtf8QS(const char* text)
{
    char* copy = nullptr;
    // copy stays null if the conversion throws.
    guarded("ansiToUtf8QS", [&] { copy = vantrel::localeTextToUtf8Copy(text); });
    return copy;
}

char* gbkToUtf8QS(const char* text)
{
    char* copy = nullptr;
    // This is the same conversion as ansiToUtf8QS: the locale's code page, not a fixed one.
    guarded("gbkToUtf8QS", [&] { copy = vantrel::localeTextToUtf8Copy(text); });
    return copy;
}

char* unicodeToUtf8QS(const char* text)
{
    char* copy = nullptr;
    // This is also the locale conversion, reading the input as 8-bit locale text.
    guarded("unicodeToUtf8QS", [&] { copy = vantrel::localeTextToUtf8Copy(text); });
    return copy;
}

} // extern "C"
