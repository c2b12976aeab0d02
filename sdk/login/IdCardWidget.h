// The real-name window: legal name and identity card number, sent with the player's access token.
// A verification the service accepts closes the window and hands the game the login result text
// once more. Each verifyId makes a new window.
#pragma once

#include <QWidget>

#include <memory>

class MoveLogic;
class QBoxLayout;

namespace Ui {
class IdCardWidget;
}

class IdCardWidget : public QWidget
{
    Q_OBJECT

public:
    IdCardWidget(QWidget* hostWidget, QBoxLayout* hostLayout, quintptr gameWindow);
    ~IdCardWidget() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void verify();

    std::unique_ptr<Ui::IdCardWidget> m_ui;
    MoveLogic* m_moveLogic = nullptr;
};

namespace sdk {

// Makes the real-name window the SDK's verifyId step (idempotent).
void installVerifyIdWindows();

} // namespace sdk
