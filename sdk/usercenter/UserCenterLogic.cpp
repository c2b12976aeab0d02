/*
 * Keeps at most one user centre for the process in a static slot. rebuild deletes the previous one
 * at once, creates a new one and asks for the profile icon picture; the reply builds the tray icon
 * and its menu. The menu entry and the icon's clicks open the personal-centre page or raise the
 * game window. remove drops a pending download and the icon but keeps the object, and context
 * values are read when used.
 */
#include "sdk/usercenter/UserCenterLogic.h"

#include "platform/NativeWindow.h"
#include "sdk/core/HttpUtils.h"
#include "sdk/core/SdkContext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QUrl>

namespace {

QPointer<UserCenterLogic>& slot()
{
    // A QPointer, so current() reads null once the object is deleted by whatever path.
    static QPointer<UserCenterLogic> logic;
    return logic;
}

UserCenterLogic::BringToFront& bringToFront()
{
    // The default only logs a failure; setBringToFront replaces it.
    static UserCenterLogic::BringToFront bring = [](quintptr gameWindow) {
        if (!platform::bringWindowToFront(gameWindow))
            qDebug() << "user centre: the game window could not be brought to the front";
    };
    return bring;
}

} // namespace

UserCenterLogic* UserCenterLogic::current()
{
    return slot();
}

UserCenterLogic::~UserCenterLogic()
{
    dropPendingPicture();
    deleteTrayIcon();
}

void UserCenterLogic::setBringToFront(BringToFront bring)
{
    bringToFront() = std::move(bring);
}

void UserCenterLogic::rebuild()
{
    // Deleting null does nothing, so the first rebuild only creates.
    delete slot().data();
    auto* logic = new UserCenterLogic;
    slot() = logic;
    // Nobody owns the user centre; it goes with the application object, while the windowing
    // system it registered its icon with is still there.
    static const bool cleanUpRegistered = (qAddPostRoutine([] { delete slot().data(); }), true);
    Q_UNUSED(cleanUpRegistered);

    sdk::HttpUtils& client = sdk::HttpUtils::instance();
    const QString iconUrl = sdk::sdkContext().profile.iconUrl;
    // The download's context is a child of the new centre, so deleting either one drops the reply;
    // m_picture tracks the context while the download is pending.
    auto* download = new QObject(logic);
    logic->m_picture = download;
    client.getPicture(QUrl(iconUrl), download, [logic, download](const sdk::TransportResult& picture) {
        logic->m_picture = nullptr;
        download->deleteLater();
        QImage image;
        if (picture.succeeded())
            image.loadFromData(picture.body);
        // A failed download or an undecodable body leaves a null image; it is logged and the icon
        // is built anyway.
        if (image.isNull())
            qDebug().noquote() << "user centre: no icon picture from" << picture.url;
        logic->buildTrayIcon(image);
    });
}

void UserCenterLogic::remove()
{
    if (UserCenterLogic* logic = slot()) {
        // The object stays, and current() still returns it, now without an icon.
        logic->dropPendingPicture();
        logic->deleteTrayIcon();
    }
}

void UserCenterLogic::dropPendingPicture()
{
    // With its context gone the download is never answered, so it never builds an icon.
    delete m_picture.data();
    m_picture = nullptr;
}

void UserCenterLogic::deleteTrayIcon()
{
    if (!m_trayIcon)
        return;
    m_trayIcon->hide();
    // The menu has no parent; the destroyed connection made in buildTrayIcon resets m_menu after
    // the icon goes.
    delete m_trayIcon; // its menu goes with it
    m_trayIcon = nullptr;
}

void UserCenterLogic::buildTrayIcon(const QImage& image)
{
    m_menu = std::make_unique<QMenu>(QStringLiteral("个人中心"));
    QAction* open = m_menu->addAction(QStringLiteral("进入个人中心"));
    m_menu->addAction(QStringLiteral("用戶名：") + sdk::sdkContext().session.username);

    m_trayIcon = new QSystemTrayIcon(QIcon(QPixmap::fromImage(image)), this);
    m_trayIcon->setContextMenu(m_menu.get());
    // The menu lives as long as the icon, and goes after it.
    connect(m_trayIcon, &QObject::destroyed, this, [this] { m_menu.reset(); });
    connect(open, &QAction::triggered, this, [this] { openPersonalCentre(); });
    connect(m_trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
    // The icon is shown even then; the absence is only logged.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qDebug() << "user centre: no notification area, the icon cannot be shown";
    m_trayIcon->show();
}

void UserCenterLogic::activated(QSystemTrayIcon::ActivationReason reason)
{
    // Other reasons, a single click among them, do nothing here.
    if (reason == QSystemTrayIcon::DoubleClick)
        openPersonalCentre();
    else if (reason == QSystemTrayIcon::MiddleClick)
        bringGameToFront();
}

QString UserCenterLogic::personalCentreAddress()
{
    // Each value is percent-encoded as a query component, so whatever a name holds ('#', '&', '%',
    // spaces, a marker-like "%5") arrives as that value under its own key.
    const sdk::SdkContext& context = sdk::sdkContext();
    const QList<QPair<QString, QString>> items{{"access_token", context.session.access_token},
                                               {"jh_appid", context.jhAppId},
                                               {"package_id", context.packageId},
                                               {"server_id", context.serverId},
                                               {"role_id", context.roleId},
                                               {"server_name", context.serverName},
                                               {"role_name", context.roleName},
                                               {"jh_userid", context.channelUserField1},
                                               {"extend", "{\"isPortrait\":false}"}};
    QString address = context.profile.forumUrl;
    QChar separator = '?';
    for (const auto& item : items) {
        // For example, a role name "a b&c" is appended as role_name=a%20b%26c. The first pair
        // follows '?' and the rest follow '&'.
        address += separator + item.first + '=' + QString::fromLatin1(QUrl::toPercentEncoding(item.second));
        separator = '&';
    }
    return address;
}

void UserCenterLogic::openPersonalCentre()
{
    QDesktopServices::openUrl(QUrl(personalCentreAddress(), QUrl::TolerantMode));
}

void UserCenterLogic::bringGameToFront()
{
    // The game window is read from the context at each call.
    bringToFront()(sdk::sdkContext().gameWindow);
}
