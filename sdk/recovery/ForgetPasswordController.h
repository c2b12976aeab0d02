// Checks what the player typed into a password-recovery page and talks to the service: a code by
// SMS or e-mail, then a new password with that code. Every outcome, a refused input included,
// reaches the page as a CommonData; a refused input is answered before the call returns and sends
// nothing. Owned by its page.
#pragma once

#include "sdk/core/SdkRecords.h"

#include <QObject>

#include <functional>

class ForgetPasswordController : public QObject
{
public:
    using Callback = std::function<void(const sdk::CommonData&)>;

    explicit ForgetPasswordController(QObject* parent = nullptr) : QObject(parent) {}

    void sendPhoneCode(const QString& phone, Callback callback);
    void sendEmailCode(const QString& email, Callback callback);
    void findPasswordByPhone(const QString& phone, const QString& code, const QString& newpwd,
                             const QString& newpwd2, Callback callback);
    void findPasswordByEmail(const QString& email, const QString& code, const QString& newpwd,
                             const QString& newpwd2, Callback callback);

private:
    void setPassword(const char* path, const char* addressField, const QString& address, const QString& code,
                     const QString& newpwd, const QString& newpwd2, Callback callback);
};
