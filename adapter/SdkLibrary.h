// corvessaSDK2 as the adapter reaches it: loaded once by its base name and kept loaded, with the
// eight functions resolved by name.
#pragma once

namespace vantrel {

// The functions' types as sdk/api/corvessaSDK2.h declares them (that header is not included
// here: its C names are the adapter's own export names).
using SdkCallback = void (*)(char*);

struct SdkLibrary
{
    // Loads the library the first time; true when it and all eight functions are there.
    bool load();
    bool loaded() const { return handle != nullptr; }

    void* handle = nullptr;
    void (*setSDKParameters)(void* gameWindow, void* hostWidget, void* hostLayout, char* appId,
                             char* appSecret, char* bundleId, char* gameName, char* policyUrl,
                             char* agreementUrl, char* ignoredText) = nullptr;
    void (*initSDK)(SdkCallback onSuccess, SdkCallback onFailure) = nullptr;
    void (*gameLogin)(SdkCallback onLogin, SdkCallback secondCallback) = nullptr;
    void (*logout)() = nullptr;
    void (*setVuRoUserInfo)(char* jhAppId, char* packageId, char* channelUserId, char* ignoredText) = nullptr;
    void (*verifyId)() = nullptr;
    void (*gamePay)(char* productId, char* serverId, char* serverName, char* roleId, char* roleName,
                    char* productName, char* extra, char* appOrderId, char* account, char* extend,
                    SdkCallback onPayResult) = nullptr;
    void (*gameSubmit)(int type, char* serverId, char* serverName, char* roleId, char* roleName,
                       char* roleLevel, char* createTime, SdkCallback onSuccess,
                       SdkCallback onFailure) = nullptr;
};

// The base name the adapter asks for; an installation provides it for corvessaSDK2 (docs/adapter.md).
constexpr const char* kSdkModuleName = "corvessaSDK.dll";

} // namespace vantrel
