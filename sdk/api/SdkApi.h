// What each export of the library does, in Qt terms. The C boundary (CorvessaSDK.cpp) converts
// texts and callbacks and forwards here; nothing here knows about char* or C function pointers.
#pragma once

#include "sdk/payment/PayController.h"

#include <QString>

#include <functional>

class QBoxLayout;
class QWidget;

namespace sdk {

using TextCallback = std::function<void(const QString&)>;

void setSdkParameters(quintptr gameWindow, QWidget* hostWidget, QBoxLayout* hostLayout, const QString& appId,
                      const QString& appSecret, const QString& bundleId, const QString& gameName,
                      const QString& policyUrl, const QString& agreementUrl);
void initSdk(TextCallback onSuccess, TextCallback onFailure);
void gameLogin(TextCallback onLogin);
void gamePay(const PayRequest& request, TextCallback onPayResult);
// The role fields the user centre shows; the C gameSubmit records them before reporting.
void recordRole(const QString& serverId, const QString& serverName, const QString& roleId,
                const QString& roleName);
void gameSubmit(int type, const QString& serverId, const QString& serverName, const QString& roleId,
                const QString& roleName, const QString& roleLevel, const QString& createTime,
                std::function<void()> onSuccess, TextCallback onFailure);
void logout();
void setVuRoUserInfo(const QString& jhAppId, const QString& packageId, const QString& channelUserField1);
void verifyId();

} // namespace sdk
