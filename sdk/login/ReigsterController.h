// Registration with an image captcha: the captcha picture request and the registration, which on
// success logs the new account in through its own LoginController.
#pragma once

#include "sdk/core/SdkRecords.h"
#include "sdk/login/LoginController.h"

#include <QObject>

#include <functional>

class ReigsterController : public QObject
{
    Q_OBJECT

public:
    explicit ReigsterController(QObject* parent = nullptr);

    // "oauth2/getCodeImage" for the captcha `captchaId` (a UUID without braces).
    void fetchCaptchaImage(const QString& captchaId, std::function<void(const sdk::ImageData&)> callback);
    // "oauth2/register" (password sent as its digest; "catpcha" and "uuid" only when not empty),
    // then a login with the same name and plain password.
    void registerAccount(const QString& username, const QString& password, const QString& captcha,
                         const QString& captchaId, LoginController::Callback callback);

private:
    LoginController* m_login;
};
