// A game over which the login windows open: a host widget with its layout (as the channel adapter
// gives them), a real game window for the follower, the SDK pointed at a fresh sandbox over HTTPS,
// and gameLogin's callback recorded.
#pragma once

#include "tests/sdk/support/WindowTestSupport.h"
#include "tests/support/SandboxServer.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

class LoginFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the sandbox (with the seeded demo account: demo01 / demo123, phone 13800000000) and
    // sets the SDK's parameters; false with a test failure when the sandbox did not start.
    bool startService(SandboxConfig config = demoConfig());
    static SandboxConfig demoConfig();
    // gameLogin as the game calls it; the texts its callback receives land in m_logins.
    void gameLogin();

    // The visible top-level SDK window of that class, or null.
    template <typename T> T* openWindow() const
    {
        for (T* window : m_host.findChildren<T*>())
            if (window->isVisible())
                return window;
        return nullptr;
    }
    template <typename T> T* waitForWindow(int timeoutMs = 5000) const
    {
        T* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = openWindow<T>()) != nullptr; }, timeoutMs);
        return found;
    }
    // The requests the sandbox received for a path ({"body": ...} objects), and their bodies.
    QJsonArray requests(const std::string& path) const;
    QStringList bodies(const std::string& path) const;
    // Waits until the game's callback was called `count` times.
    bool waitForLogins(int count = 1, int timeoutMs = 10000);
    // Waits until a toast with exactly this text was shown (since `since` toasts).
    bool waitForToast(const QString& text, int since = 0, int timeoutMs = 10000);

    void typeInto(QWidget* parent, const char* field, const QString& text);
    void click(QWidget* parent, const char* button);
    void tickAgreement(QWidget* page);

    QWidget m_host;
    QHBoxLayout* m_hostLayout = nullptr;
    QWidget m_game; // stands in for the game's own window
    std::unique_ptr<SandboxServer> m_sandbox;
    QStringList m_logins;
};

// The exact login result text for a session.
QString expectedLoginText(const QString& accessToken, const QString& userId);
