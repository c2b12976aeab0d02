// The sample client's use of the channel adapter: load Vantrel, run the session's steps, record
// every callback.
#pragma once

#include <map>
#include <string>

constexpr const char* kRecordFile = "SELKAClient.record";
constexpr const char* kSessionFile = "SELKAClient.session";
constexpr const char* kReadyFile = "SELKAClient.ready";

// Starts the steps of "SELKAClient.session" when the file exists; false when there is none.
// `finished` runs once after the last step (or the first failure).
bool startGameSession(void (*finished)());

// Provided by the client's window.
void showStatus(const std::string& text);
void showCallback(const std::string& text);
unsigned long gameWindowId();
// Windows of this process that are shown now, other than the game's own (the SDK's windows and
// toasts): window id and size as "<width>x<height>".
std::map<unsigned long, std::string> shownSdkWindows();
