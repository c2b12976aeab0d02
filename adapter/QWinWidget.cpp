#include "adapter/QWinWidget.h"

#include <QWindow>

QWinWidget::QWinWidget(WId nativeParent, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_nativeParent(nativeParent)
{
    setObjectName("QWinWidget");
    if (!nativeParent)
        return;
    // The widget's own window is owned by the game's: window managers keep it (and the dialogs
    // parented to it) above the game window and move it along.
    create();
    if (QWindow* game = QWindow::fromWinId(nativeParent)) {
        // The wrapper of the game's window goes with this widget, never before it.
        static_cast<QObject*>(game)->setParent(this);
        windowHandle()->setTransientParent(game);
    }
}
