// The real-name window: legal name and identity card number, sent with the player's access token.
// A verification the service accepts closes the window and runs the completion its creator handed
// in (the SDK hands the game the login result text once more). Each verifyId makes a new window.
#pragma once

#include "sdk/widgets/OverlayWindow.h"
#include "sdk/widgets/WindowGuard.h"

#include <functional>
#include <memory>

namespace Ui {
class IdCardWidget;
}

class IdCardWidget : public sdk::OverlayWindow
{
    Q_OBJECT

public:
    IdCardWidget(const sdk::WindowPlace& place, std::function<void()> verified);
    ~IdCardWidget() override;

private:
    void verify();

    std::unique_ptr<Ui::IdCardWidget> m_ui;
    std::function<void()> m_verified;
    sdk::PendingRequest m_verifyRequest;
};
