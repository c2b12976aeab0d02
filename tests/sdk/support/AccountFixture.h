// A game with the SDK pointed at a fresh sandbox (demo account demo01 / demo123, phone
// 13800000000, e-mail demo@sandbox.test), plus what the payment, real-name and user-centre cases
// need: the login configuration, a logged-in session, QR decoding.
#pragma once

#include "tests/sdk/support/LoginFixture.h"

#include <QImage>
#include <QString>

class AccountFixture : public LoginFixture
{
protected:
    void TearDown() override;

    // Starts the sandbox and fetches the login configuration (the payment ways).
    bool startWithConfig(SandboxConfig config = demoConfig());
    // demo01's session as a login leaves it (token from the sandbox), without the login windows.
    bool signIn(const std::string& username = "demo01");
    // The text of the QR code in `image`, decoded by zbarimg; empty when none was found.
    static QString decodeQr(const QImage& image);
    // Number of recorded requests for a path whose body contains `needle`.
    int requestCount(const std::string& path, const QString& needle = {}) const;
};
