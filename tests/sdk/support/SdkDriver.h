// Drives corvessaSDK2 as the channel adapter does: the test owns the QApplication, this loads the shipped
// library at run time, binds the eight C functions by name and records every callback and every
// debug line the SDK writes.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

using SdkCallback = void (*)(char*);

struct SdkFunctions
{
    void (*setSDKParameters)(void*, void*, void*, char*, char*, char*, char*, char*, char*, char*) = nullptr;
    void (*initSDK)(SdkCallback, SdkCallback) = nullptr;
    void (*gameLogin)(SdkCallback, SdkCallback) = nullptr;
    void (*gamePay)(char*, char*, char*, char*, char*, char*, char*, char*, char*, char*,
                    SdkCallback) = nullptr;
    void (*gameSubmit)(int, char*, char*, char*, char*, char*, char*, SdkCallback, SdkCallback) = nullptr;
    void (*logout)() = nullptr;
    void (*setVuRoUserInfo)(char*, char*, char*, char*) = nullptr;
    void (*verifyId)() = nullptr;
};

// Loads the library once per process; empty error when all eight functions were found.
const SdkFunctions& sdkLibrary(std::string* error = nullptr);

// The wall-clock time of day to the millisecond, as the sandbox's log writes it, so that what the
// host saw and what the service saw can be put side by side.
std::string clockText();

// One callback call: which callback (its tag), the text it received and when.
struct CallbackCall
{
    std::string tag;
    std::string text;
    std::string at;
};
std::vector<CallbackCall>& callbackCalls();
std::vector<std::string> callbackTexts(const std::string& tag);

// Plain C functions to hand to the SDK, one per tag.
template <char... Tag> void recordCallback(char* text)
{
    static const char tag[] = {Tag..., '\0'};
    callbackCalls().push_back({tag, text ? text : "(null)", clockText()});
}

// Everything the process wrote through Qt's message handler (the SDK shares Qt with the host).
QStringList& debugLines();
void installDebugCapture();

// How long a test waits for something that has to happen: enough for an instrumented build on a
// loaded two-core machine. Only a case that is failing anyway waits that long.
constexpr int kPatientWaitMs = 60000;

// Runs the event loop until `done` or the time is up.
bool waitFor(const std::function<bool()>& done, int timeoutMs = kPatientWaitMs);
void pumpEvents(int ms);
