// What initSDK starts: the connection to the local game box (which may hand over a logged-in
// player), the one-time activation report, and the login configuration request. The object holds
// nothing; the socket and reply handlers outlive it.
#pragma once

#include "sdk/core/SdkRecords.h"

#include <QObject>

#include <functional>

namespace sdk {

class InitSDKLogic : public QObject
{
public:
    // Opens the websocket to the game box unless one exists already.
    void connectBox();
    // Activation check, then "internal/config"; `done` runs once with the configuration reply.
    void init(std::function<void(const CommonData&)> done);
};

// The greeting the SDK sends once the box connection is open.
QByteArray boxGreeting();
// A frame from the box; one with a "token" member logs the player in and ends the connection.
void handleBoxFrame(const QString& text);

} // namespace sdk
