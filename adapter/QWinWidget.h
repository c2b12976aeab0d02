// A Qt widget over a native window of the game: the SDKs' windows are parented to it, so they
// stay over the game window. Our own counterpart of the migration kit's widget of that name.
#pragma once

#include <QWidget>

class QWinWidget : public QWidget
{
public:
    // nativeParent: the game's window (HWND, X11 window id); 0 leaves the widget unattached.
    explicit QWinWidget(WId nativeParent, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    WId nativeParentWindow() const { return m_nativeParent; }

private:
    WId m_nativeParent;
};
