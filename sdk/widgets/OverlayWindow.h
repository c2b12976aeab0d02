// Base of the SDK's top-level windows over the game (login, automatic login, real name, payment):
// placed in the host's layout, kept centred over the game window by a MoveLogic, and closed once:
// the first close stops the following, hides the window and destroys its native window (the
// widget itself stays, a child of the host widget). Later closes change nothing.
#pragma once

#include <QWidget>

class MoveLogic;
class QBoxLayout;
class QCloseEvent;

namespace sdk {

// Where an SDK window goes: the host widget and its layout the game handed over, and the game's
// own window the SDK window follows.
struct WindowPlace
{
    QWidget* hostWidget = nullptr;
    QBoxLayout* hostLayout = nullptr;
    quintptr gameWindow = 0;
};

class OverlayWindow : public QWidget
{
    Q_OBJECT

public:
    explicit OverlayWindow(QWidget* parent = nullptr);

    // True once the window has closed: after the login it announced, the payment it saw through,
    // or a close from outside. A reply that comes later is dropped.
    bool closed() const { return m_closed; }

protected:
    // Call once the form is set up: places the window at `place` and starts following the game
    // window, sized from `baseSize` (see MoveLogic::attach).
    void placeOverGame(const WindowPlace& place, int baseSize);
    MoveLogic* moveLogic() const { return m_moveLogic; }

    void closeEvent(QCloseEvent* event) override;

private:
    MoveLogic* m_moveLogic;
    bool m_closed = false;
};

} // namespace sdk
