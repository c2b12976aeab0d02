// The channel SDK (CoreSDK) as the adapter uses it: the facade, the result records and the user
// state the adapter relies on, declared on our side. The channel's library implements it; the
// adapter links against that library (libCoreSDK.so / CoreSDK.dll in the game folder). The
// stand-in that implements it for the tests is outside/channelsdk (docs/adapter.md).
#pragma once

#include <functional>
#include <string>

#if defined(_WIN32)
#if defined(CORESDK_BUILDING)
#define CORESDK_API __declspec(dllexport)
#else
#define CORESDK_API __declspec(dllimport)
#endif
#else
#define CORESDK_API __attribute__((visibility("default")))
#endif

enum enumInit
{
    INIT_SUCCESS = 0,
    INIT_FAILURE = 1,
};

enum enumLoginType
{
    LOGIN_UNKNOWN = 0,
    LOGIN_SUCCESS = 1,
    LOGIN_REAL_NAME_REQUIRED = 2,
    LOGIN_FAILURE = 3,
};

enum enumCorePayType
{
    PAY_REPORT = 0,   // the channel reports the message to the game
    PAY_WEB_PAGE = 1, // the player pays on the channel's web page
    PAY_THROUGH_SDK = 2,
    PAY_NONE = 3, // the channel handled it; nothing for the game to do
};

enum enumSubmitTyper
{
    SUBMIT_CREATE_ROLE = 0,
    SUBMIT_LEVEL_UP = 1,
    SUBMIT_ENTER_GAME = 2,
};

enum baseType
{
    BASE_NONE = 0,
    BASE_ACCEPTED = 1,
};

struct initBean
{
    enumInit state = INIT_SUCCESS;
    std::string message;
    std::string cp_channel_id;
    std::string channel_id;
    std::string policyUrl;
    std::string agreementUrl;
};

struct loginBean
{
    enumLoginType state = LOGIN_UNKNOWN;
    std::string message;
    std::string result;
};

struct payBean
{
    enumCorePayType state = PAY_NONE;
    std::string message;
    std::string url;
    std::string orderId;
    std::string productId;
};

template <typename T> struct baseBean
{
    int state = 0;
    std::string message;
    T result{};
};

// The logged-in channel user; filled by a successful login verification.
class CORESDK_API CoreUserState
{
public:
    static CoreUserState* getInstance();

    int state = 0;
    std::string message;
    std::function<void()> changed;
    std::string userText1; // the channel's user id
    std::string userText2; // the channel's account name
};

// One facade per operation; results arrive later through the callables.
class CORESDK_API CoreSDK
{
public:
    CoreSDK();

    void setCoreParameters(const std::string& gameName, const std::string& bundleId,
                           const std::string& packageId, const std::string& coreParam4,
                           const std::string& coreParam5, void* hostWidget, void* hostLayout,
                           void* gameWindow);
    void vuroInit(std::function<void(initBean)> done);
    void vuroLogin(const std::string& userId, const std::string& unused1, const std::string& unused2,
                   const std::string& accessToken, std::function<void(loginBean)> done,
                   std::function<void(std::string)> error);
    void pay(const std::string& payText8, const std::string& account, const std::string& productName,
             const std::string& payText1, const std::string& payText10, const std::string& payText7,
             const std::string& extend, const std::string& roleId, const std::string& roleName,
             const std::string& roleLevel, const std::string& serverId, const std::string& serverName,
             std::function<void(payBean)> done);
    void submiInfo(enumSubmitTyper type, const std::string& serverId, const std::string& serverName,
                   const std::string& roleId, const std::string& roleName, const std::string& roleLevel,
                   const std::string& createTime, std::function<void(baseBean<baseType>)> done);
};
