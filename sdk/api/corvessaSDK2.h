/*
 * corvessaSDK2 — the account SDK's interface for game programmers.
 *
 * Load the library at run time and bind the eight C functions by name ("setSDKParameters",
 * "initSDK", "gameLogin", "gamePay", "gameSubmit", "logout", "setVuRoUserInfo", "verifyId"), or
 * link against it and use the CorvessaSDK class.
 *
 * Threads: every function must be called on the thread that owns the process's Qt application
 * object (the host creates it before the first call). The library has no thread and no event
 * loop of its own: its network replies, timers and windows are served by the host's loop, and
 * every callback runs on that same thread, from that loop.
 *
 * Texts and ownership:
 *  - Every char* argument is zero-terminated UTF-8 and stays owned by the caller; the SDK reads it
 *    during the call and copies what it keeps. A null pointer reads as an empty text. The SDK never
 *    writes through an argument pointer.
 *  - Every callback receives one zero-terminated UTF-8 text owned by the SDK and valid only until
 *    the callback returns; copy it to keep it. Do not free it. A null callback is never called.
 *  - No function returns a status and none throws; failures arrive through the callbacks.
 *
 * Order: setSDKParameters, then initSDK, then gameLogin; after a login any number of gameSubmit,
 * gamePay, setVuRoUserInfo and verifyId; logout at any time.
 */
#ifndef CORVESSASDK2_H
#define CORVESSASDK2_H

#if defined(_WIN32)
#if defined(CORVESSASDK2_BUILDING)
#define CORVESSASDK_API __declspec(dllexport)
#else
#define CORVESSASDK_API __declspec(dllimport)
#endif
#else
#define CORVESSASDK_API __attribute__((visibility("default")))
#endif

#if defined(_WIN32)
struct HWND__;
typedef struct HWND__* CorvessaWindowHandle; /* the game's HWND */
#else
typedef void* CorvessaWindowHandle; /* the game's native window id, cast to a pointer */
#endif

/* One UTF-8 text, owned by the SDK, valid during the call only. */
typedef void (*CorvessaTextCallback)(char* text);

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Call first. hostWidget is a QWidget* and hostLayout a QBoxLayout* of the host (the SDK's windows
 * are parented there); both may be null. appSecret signs every request. policyUrl and agreementUrl
 * are the two links of the login window. ignoredText is accepted and ignored.
 * The first call computes the device identity synchronously on this thread.
 */
CORVESSASDK_API void setSDKParameters(CorvessaWindowHandle gameWindow, void* hostWidget, void* hostLayout,
                                      char* appId, char* appSecret, char* bundleId, char* gameName,
                                      char* policyUrl, char* agreementUrl, char* ignoredText);

/* Initialisation: onSuccess("") once the login configuration arrived, else onFailure(message). */
CORVESSASDK_API void initSDK(CorvessaTextCallback onSuccess, CorvessaTextCallback onFailure);

/*
 * Login. onLogin receives {"access_token": ..., "user_id": ...} (indented JSON) when the player
 * has logged in — during this call already when the game box handed over a login. Only the
 * latest gameLogin's onLogin is ever called. secondCallback is accepted and never called.
 */
CORVESSASDK_API void gameLogin(CorvessaTextCallback onLogin, CorvessaTextCallback secondCallback);

/*
 * Payment: creates an order and shows the QR-code window. onPayResult receives the service's
 * message when the order cannot be created; a completed payment is shown to the player only.
 */
CORVESSASDK_API void gamePay(char* productId, char* serverId, char* serverName, char* roleId, char* roleName,
                             char* productName, char* extra, char* appOrderId, char* account, char* extend,
                             CorvessaTextCallback onPayResult);

/*
 * Role report. type: 1 role created, 2 role entered the game, 3 level changed. createTime is in
 * seconds since 1970 (decimal). onSuccess("") or onFailure(message), exactly one, once. The role
 * fields are remembered for the user centre even when the report fails.
 */
CORVESSASDK_API void gameSubmit(int type, char* serverId, char* serverName, char* roleId, char* roleName,
                                char* roleLevel, char* createTime, CorvessaTextCallback onSuccess,
                                CorvessaTextCallback onFailure);

/* Removes the user centre's tray icon; the login itself stays. */
CORVESSASDK_API void logout(void);

/* Aggregator identifiers shown by the user centre. The fourth text is ignored. */
CORVESSASDK_API void setVuRoUserInfo(char* jhAppId, char* packageId, char* channelUserId, char* ignoredText);

/* Shows the real-name verification window. */
CORVESSASDK_API void verifyId(void);

#ifdef __cplusplus
} /* extern "C" */

/* The same operations as static members (the C functions forward here). gameSubmit of the class
 * does not remember the role fields for the user centre; the C function does. */
class CORVESSASDK_API CorvessaSDK
{
public:
    CorvessaSDK();
    CorvessaSDK& operator=(const CorvessaSDK& other);
    CorvessaSDK& operator=(CorvessaSDK&& other) noexcept;

    static void setSDKParameters(CorvessaWindowHandle gameWindow, void* hostWidget, void* hostLayout,
                                 char* appId, char* appSecret, char* bundleId, char* gameName,
                                 char* policyUrl, char* agreementUrl, char* ignoredText);
    static void initSDK(CorvessaTextCallback onSuccess, CorvessaTextCallback onFailure);
    static void gameLogin(CorvessaTextCallback onLogin, CorvessaTextCallback secondCallback);
    static void gamePay(char* productId, char* serverId, char* serverName, char* roleId, char* roleName,
                        char* productName, char* extra, char* appOrderId, char* account, char* extend,
                        CorvessaTextCallback onPayResult);
    static void gameSubmit(int type, char* serverId, char* serverName, char* roleId, char* roleName,
                           char* roleLevel, char* createTime, CorvessaTextCallback onSuccess,
                           CorvessaTextCallback onFailure);
    static void logout();
    static void setVuRoUserInfo(char* jhAppId, char* packageId, char* channelUserId, char* ignoredText);
    static void verifyId();
};
#endif

#endif /* CORVESSASDK2_H */
