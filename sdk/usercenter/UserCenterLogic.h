// The logged-in player's icon in the notification area: its menu "个人中心" and a double click open
// the personal-centre page in the system's browser (token, aggregator ids and the current character
// in the address, read when it opens); a middle click brings the game window to the front. At most
// one at a time: rebuilt for every login, removed by logout.
//
// The old user centre, its icon and a picture still on its way go at once, not in a later pass of
// an event loop: a game on a loop of its own (GLib, Win32) runs no Qt loop that would delete them,
// and a left-over picture would still put up an icon of its own.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QMenu;

class UserCenterLogic : public QObject
{
public:
    // The whole process's user centre.
    static void rebuild();
    static void remove();
    static UserCenterLogic* current();

    ~UserCenterLogic() override;

    // The personal-centre address from the values as they are now.
    static QString personalCentreAddress();

    // How the game window comes to the front; tests watch it. Default: the platform layer.
    using BringToFront = std::function<void(quintptr gameWindow)>;
    static void setBringToFront(BringToFront bring);

    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    QMenu* menu() const { return m_menu.get(); }

    void openPersonalCentre();
    void bringGameToFront();

private:
    UserCenterLogic() = default;
    void buildTrayIcon(const QImage& image);
    void activated(QSystemTrayIcon::ActivationReason reason);
    // Forgets the icon picture still on its way: it never builds an icon.
    void dropPendingPicture();
    void deleteTrayIcon();

    QPointer<QObject> m_picture; // while the icon picture is on its way: the download's context
    QSystemTrayIcon* m_trayIcon = nullptr;
    std::unique_ptr<QMenu> m_menu;
};
