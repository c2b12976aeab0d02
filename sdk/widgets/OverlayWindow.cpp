#include "sdk/widgets/OverlayWindow.h"

#include "sdk/widgets/MoveLogic.h"
#include "sdk/widgets/SdkLook.h"

#include <QCloseEvent>

namespace sdk {

OverlayWindow::OverlayWindow(QWidget* parent) : QWidget(parent), m_moveLogic(new MoveLogic(this))
{
    prepareSdkLook();
}

void OverlayWindow::placeOverGame(const WindowPlace& place, int baseSize)
{
    placeSdkWindow(this, place.hostWidget, place.hostLayout);
    m_moveLogic->attach(this, place.gameWindow, baseSize);
}

void OverlayWindow::closeEvent(QCloseEvent* event)
{
    if (!m_closed) {
        m_closed = true;
        m_moveLogic->stop();
        // Hidden first, so that the widget still knows it is hidden once its native window is gone.
        hide();
        destroy(true, true);
    }
    event->accept();
}

} // namespace sdk
