/*
 * Loads the account SDK module on first use and resolves its eight functions into SdkLibrary's
 * pointers. The module is kept only when every function resolves.
 */
#include "adapter/SdkLibrary.h"

#include "platform/ModuleLoader.h"

#include <QDebug>

namespace vantrel {

namespace {
// Casts the looked-up symbol to the pointer's own type; the result is false when the name is
// missing.
template <typename F> bool resolve(void* handle, const char* name, F& function)
{
    function = reinterpret_cast<F>(platform::moduleSymbol(handle, name));
    return function != nullptr;
}
} // namespace

bool SdkLibrary::load()
{
    if (handle)
        return true;
    void* module = platform::loadModule(kSdkModuleName);
    if (!module) {
        qWarning().noquote() << "Vantrel: corvessaSDK not loaded:"
                             << QString::fromStdString(platform::lastModuleError());
        return false;
    }
    // Using & rather than && runs every lookup, so each pointer is assigned before the check.
    const bool complete =
        resolve(module, "setSDKParameters", setSDKParameters) & resolve(module, "initSDK", initSDK) &
        resolve(module, "gameLogin", gameLogin) & resolve(module, "logout", logout) &
        resolve(module, "setVuRoUserInfo", setVuRoUserInfo) & resolve(module, "verifyId", verifyId) &
        resolve(module, "gamePay", gamePay) & resolve(module, "gameSubmit", gameSubmit);
    if (!complete) {
        // A library without the whole interface is not the SDK: behave as if it were missing.
        qWarning() << "Vantrel: corvessaSDK lacks some of its functions";
        // Resetting to a default object nulls the handle and all pointers, so loaded() stays false
        // and a later load() retries.
        platform::freeModule(module);
        *this = SdkLibrary();
        return false;
    }
    // The handle is set last, so loaded() is true only for a complete library.
    handle = module;
    return true;
}

} // namespace vantrel
