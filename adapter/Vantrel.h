/*
 * Vantrel — the channel adapter's interface for the game client.
 *
 * Load the library at run time (Vantrel.dll, libVantrel.so) and bind the functions by name. At
 * load it makes sure the process has a Qt application object; from then on every function must be
 * called on the thread that loaded it, and every callback arrives on that thread from the game's
 * own loop (Windows: the thread's message loop, through a message hook; Linux: the thread's default
 * GLib main context, which the game's loop must iterate — docs/adapter.md).
 *
 * Texts and ownership:
 *  - Text arguments are zero-terminated UTF-8 and stay the caller's; the adapter copies what it
 *    keeps. A null pointer reads as an empty text. Convert texts of the game's code page with the
 *    conversion functions first.
 *  - Callbacks receive one zero-terminated UTF-8 text that is valid only during the call.
 *  - ansiToUtf8QS, gbkToUtf8QS and unicodeToUtf8QS return a new text allocated with malloc: the
 *    caller releases it with free(). Null only when memory ran out.
 *  - Nothing throws; no function but the conversions returns anything.
 */
#ifndef VANTREL_H
#define VANTREL_H

#if defined(_WIN32)
#if defined(VANTREL_BUILDING)
#define VANTREL_API __declspec(dllexport)
#else
#define VANTREL_API __declspec(dllimport)
#endif
#else
#define VANTREL_API __attribute__((visibility("default")))
#endif

#if defined(_WIN32)
struct HWND__;
typedef struct HWND__* VantrelWindowHandle; /* the game's HWND */
#else
typedef void* VantrelWindowHandle; /* the game's native (X11) window id, cast to a pointer */
#endif

/* One UTF-8 text, owned by the adapter or the SDK, valid during the call only. */
typedef void (*VantrelTextCallback)(char* text);

#ifdef __cplusplus
extern "C" {
#endif

/* Initialises the channel and the account SDK; onInitSuccess receives the channel's identifiers as
 * JSON ({"channel_id", "cp_channel_id"}), onInitFailure the channel's or the SDK's message. */
VANTREL_API void gameInit(VantrelWindowHandle gameWindow, char* gameName, char* bundleId, char* coreParam4,
                          char* jhAppId, char* packageId, char* coreParam5, char* appId, char* appSecret,
                          char* reservedText, VantrelTextCallback onInitSuccess,
                          VantrelTextCallback onInitFailure);

/* Login through the SDK, verified by the channel: onLoginSuccess receives the channel's result text,
 * onLoginFailure its message. A player who must verify a real name gets the SDK's window instead. */
VANTREL_API void gameLogin(VantrelTextCallback onLoginSuccess, VantrelTextCallback onLoginFailure);

VANTREL_API void gameLogout(void);

/* Payment through the channel; the first argument is ignored. onPayResult receives the channel's
 * report, the SDK's payment texts, or "loading dll err" when the SDK is not loaded. */
VANTREL_API void gamePay(char* ignored, char* payText1, char* serverId, char* serverName, char* roleId,
                         char* roleName, char* productName, char* payText7, char* payText8, char* account,
                         char* payText10, char* extend, VantrelTextCallback onPayResult);

/* Role report. type: 1 role created, 2 role entered the game, 3 level changed. Only the SDK's
 * outcome reaches onSuccess("") or onFailure(message). */
VANTREL_API void gameSubmitInfo(int type, char* serverId, char* serverName, char* roleId, char* roleName,
                                char* roleLevel, char* createTime, VantrelTextCallback onSuccess,
                                VantrelTextCallback onFailure);

/* Text of the system ANSI code page (Linux: the locale's encoding) as a new UTF-8 copy; free() it. */
VANTREL_API char* ansiToUtf8QS(const char* text);
/* Text of the local 8-bit code page (GBK on a Chinese system) as a new UTF-8 copy; free() it. */
VANTREL_API char* gbkToUtf8QS(const char* text);
/* The same conversion as ansiToUtf8QS. */
VANTREL_API char* unicodeToUtf8QS(const char* text);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VANTREL_H */
