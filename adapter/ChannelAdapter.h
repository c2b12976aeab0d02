// The adapter's work behind its C exports: each operation combines the channel SDK (CoreSDK) and
// the account SDK (corvessaSDK2, loaded at run time). Everything runs on the game's UI thread.
#pragma once

#include "adapter/SdkLibrary.h"

#include <string>

namespace vantrel {

using TextCallback = void (*)(char*);

// Process-wide state: created at load, never destroyed.
struct AdapterState
{
    bool ownApplication = false;
    TextCallback onInitSuccess = nullptr;
    TextCallback onLoginSuccess = nullptr;
    TextCallback onLoginFailure = nullptr;
    std::string lastRoleLevel;
    std::string jhAppId;
    std::string packageId;
    std::string channelText;
    SdkLibrary sdkLibrary;
};

AdapterState& adapterState();

struct InitArguments
{
    void* gameWindow = nullptr;
    std::string gameName, bundleId, coreParam4, jhAppId, packageId, coreParam5, appId, appSecret,
        reservedText;
    TextCallback onInitSuccess = nullptr;
    TextCallback onInitFailure = nullptr;
};
void gameInit(const InitArguments& arguments);

void gameLogin(TextCallback onLoginSuccess, TextCallback onLoginFailure);
void gameLogout();

struct PayArguments
{
    std::string payText1, serverId, serverName, roleId, roleName, productName, payText7, payText8, account,
        payText10, extend;
    TextCallback onPayResult = nullptr;
};
void gamePay(const PayArguments& arguments);

struct RoleArguments
{
    int type = 0;
    std::string serverId, serverName, roleId, roleName, roleLevel, createTime;
    TextCallback onSuccess = nullptr;
    TextCallback onFailure = nullptr;
};
void gameSubmitInfo(const RoleArguments& arguments);

// The channel's report type for the game's: 1 (role created) -> 0, 2 (entered) -> 2, 3 (level) -> 1;
// -1 for a type the channel has no report for.
int channelReportType(int gameType);

} // namespace vantrel
