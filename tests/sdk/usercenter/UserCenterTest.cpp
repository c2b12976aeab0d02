// The user centre with a real notification area (trayer on the test display): one icon per login,
// its menu and double click opening the personal centre with the values of the moment, logout,
// the middle click; and the SDK without any notification area.
#include "platform/NativeWindow.h"
#include "sdk/api/AccountWindows.h"
#include "sdk/api/SdkApi.h"
#include "sdk/api/corvessaSDK2.h"
#include "sdk/core/SdkContext.h"
#include "sdk/usercenter/UserCenterLogic.h"
#include "tests/sdk/support/AccountFixture.h"
#include "tests/sdk/support/SdkDriver.h"
#include "tests/support/TrayHost.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QUrlQuery>

#include <X11/Xlib.h>
#include <poll.h>

namespace {

// Each case replaces the SDK's bring-to-front action with a recorder of window ids, so a middle
// click can be checked without raising anything on the display.
class UserCenter : public AccountFixture
{
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        UserCenterLogic::setBringToFront([this](quintptr window) { m_raised << window; });
    }
    void TearDown() override
    {
        // The real action is restored before logout, so later cases in the process bring windows
        // forward again.
        UserCenterLogic::setBringToFront([](quintptr window) {
            platform::bringWindowToFront(static_cast<platform::NativeWindowId>(window));
        });
        logout();
        AccountFixture::TearDown();
    }
    // A login as the game sees it: the session filled, then what a login window's completion does
    // (the user centre rebuilt, gameLogin's callback called).
    bool login(const std::string& username)
    {
        // gameLogin comes first so that the callback it registers is in place when loggedIn calls
        // it below.
        gameLogin();
        if (!signIn(username))
            return false;
        // The automatic-login or login window gameLogin opened is not needed here.
        for (QWidget* window : m_host.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            window->close();
        sdk::accountWindows().loggedIn();
        return true;
    }
    // Polls UserCenterLogic::current() because each login builds a new icon; on timeout it may
    // return null or an icon that is still hidden.
    static QSystemTrayIcon* waitForIcon()
    {
        QSystemTrayIcon* icon = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                UserCenterLogic* logic = UserCenterLogic::current();
                icon = logic ? logic->trayIcon() : nullptr;
                return icon && icon->isVisible();
            },
            10000);
        return icon;
    }
    // The Qt window that shows the icon in the notification area.
    static QWidget* iconWindow() { return TrayHost::shownIconWindow(); }
    // The query is taken fully encoded so that an escaped '&', '=' or '#' inside a value stays
    // part of that value when QUrlQuery splits the items.
    static QUrlQuery query(const QUrl& url) { return QUrlQuery(url.query(QUrl::FullyEncoded)); }

    // Native window ids handed to the bring-to-front action, in call order.
    QList<quintptr> m_raised;
};

TEST_F(UserCenter, OneIconPerLoginMenuAndDoubleClickOpenTheCentreWithTheValuesOfTheMoment)
{
    TrayHost tray;
    // Starts a notification area on the test display for the icon to appear in.
    ASSERT_TRUE(tray.start());
    ASSERT_TRUE(startService());
    // A second sandbox account, so that two different users log in one after the other.
    ASSERT_FALSE(m_sandbox->addAccount("player02", "secret99").empty());
    BrowserRecorder browser;
    // These values reappear as jh_appid, package_id and jh_userid in the personal-centre address
    // checked below.
    setVuRoUserInfo(const_cast<char*>("jh 9"), const_cast<char*>("pk-1"), const_cast<char*>("用户7"),
                    nullptr);

    ASSERT_TRUE(login("player02"));
    // A QPointer becomes null when the icon is deleted, which is how the replacement on the next
    // login is seen.
    QPointer<QSystemTrayIcon> first = waitForIcon();
    ASSERT_TRUE(first);
    ASSERT_TRUE(login("demo01"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000)); // the old one is gone
    QSystemTrayIcon* icon = waitForIcon();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return iconWindow() != nullptr; }, 5000));
    // QSystemTrayIconSys is the class of Qt's own window for a tray icon; finding exactly one
    // visible means the old icon's window is gone too.
    int shownIcons = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        shownIcons +=
            QByteArray(widget->metaObject()->className()) == "QSystemTrayIconSys" && widget->isVisible();
    EXPECT_EQ(shownIcons, 1);
    EXPECT_FALSE(icon->icon().isNull()); // the publisher's icon from the sandbox

    QMenu* menu = icon->contextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("个人中心"));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("进入个人中心"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("用戶名：demo01"));
    // Pictures: the icon as the notification area shows it, and the menu.
    saveScreenshot(iconWindow(), "user-centre-tray-icon");
    // Shown by hand only for the screenshot, then hidden so it cannot take the clicks that follow.
    menu->popup(icon->geometry().bottomLeft());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    saveScreenshot(menu, "user-centre-menu");
    menu->hide();

    // Kept as std::string because gameSubmit takes non-const char*, which data() provides;
    // reassigning them later changes what the next report sends.
    std::string serverId = "s1", serverName = "一区 晨光", roleId = "r-1", roleName = "Mage Ann", level = "3",
                time = "1700000000";
    gameSubmit(2, serverId.data(), serverName.data(), roleId.data(), roleName.data(), level.data(),
               time.data(), nullptr, nullptr);
    // The first action opens the personal centre, which the recorder captures instead of a
    // browser.
    menu->actions()[0]->trigger();
    ASSERT_EQ(browser.opened.size(), 1);
    const QUrl first_url = browser.opened[0];
    // Without its query, the address is the sandbox's root followed by the path of the profile's
    // forum address.
    EXPECT_EQ(first_url.toString(QUrl::RemoveQuery),
              QString::fromStdString(m_sandbox->root()) + QUrl(sdk::sdkContext().profile.forumUrl).path());
    // The raw address as the tolerant parser encoded it: spaces and non-ASCII text percent-encoded.
    const QString encoded = QString::fromLatin1(first_url.toEncoded());
    EXPECT_TRUE(encoded.contains("&server_name=%E4%B8%80%E5%8C%BA%20%E6%99%A8%E5%85%89&"))
        << encoded.toStdString();
    EXPECT_TRUE(encoded.contains("&role_name=Mage%20Ann&"));
    const QUrlQuery values = query(first_url);
    const QList<QPair<QString, QString>> expected{{"access_token", sdk::sdkContext().session.access_token},
                                                  {"jh_appid", "jh 9"},
                                                  {"package_id", "pk-1"},
                                                  {"server_id", "s1"},
                                                  {"role_id", "r-1"},
                                                  {"server_name", QStringLiteral("一区 晨光")},
                                                  {"role_name", "Mage Ann"},
                                                  {"jh_userid", QStringLiteral("用户7")},
                                                  {"extend", "{\"isPortrait\":false}"}};
    // The list comparison also checks the order of the keys, not only their values.
    EXPECT_EQ(values.queryItems(QUrl::FullyDecoded), expected) << encoded.toStdString();

    // A later report changes the next address; a double click on the icon opens it.
    roleName = "Knight";
    roleId = "r2";
    gameSubmit(3, serverId.data(), serverName.data(), roleId.data(), roleName.data(), level.data(),
               time.data(), nullptr, nullptr);
    QWidget* shown = iconWindow();
    ASSERT_NE(shown, nullptr);
    // A double click in the middle of the icon's own window, as a player would make it.
    QTest::mouseDClick(shown, Qt::LeftButton, Qt::NoModifier, shown->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.opened.size() == 2; }, 3000));
    EXPECT_EQ(query(browser.opened[1]).queryItemValue("role_name", QUrl::FullyDecoded),
              QStringLiteral("Knight"));
    EXPECT_EQ(query(browser.opened[1]).queryItemValue("role_id", QUrl::FullyDecoded), QStringLiteral("r2"));
    EXPECT_EQ(query(browser.opened[1]).queryItemValue("server_name", QUrl::FullyDecoded),
              QStringLiteral("一区 晨光"));

    // Single clicks do nothing; a middle click raises the game window.
    QTest::mouseClick(shown, Qt::LeftButton, Qt::NoModifier, shown->rect().center());
    // The left click before this must not open anything: the count of opened addresses is checked
    // to stay at 2 below.
    QTest::mouseClick(shown, Qt::MiddleButton, Qt::NoModifier, shown->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_raised.isEmpty(); }, 3000));
    // The game window's id is the only one raised.
    EXPECT_EQ(m_raised, QList<quintptr>{static_cast<quintptr>(m_game.winId())});
    EXPECT_EQ(browser.opened.size(), 2);

    // logout removes the icon; the session stays.
    QPointer<QSystemTrayIcon> last = icon;
    logout();
    ASSERT_TRUE(QTest::qWaitFor([&] { return last.isNull(); }, 5000));
    // The user centre itself remains after logout; only its icon is removed.
    EXPECT_EQ(UserCenterLogic::current()->trayIcon(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([] { return iconWindow() == nullptr; }, 5000));
    EXPECT_FALSE(sdk::sdkContext().session.access_token.isEmpty());
}

TEST_F(UserCenter, WithoutNotificationAreaTheIconIsOnlyLogged)
{
    // This case needs a display without a notification area, so it cannot share a run with a tray
    // host.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    ASSERT_TRUE(startService());
    ASSERT_TRUE(login("demo01"));
    // The icon object exists even though nothing can show it.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return UserCenterLogic::current() && UserCenterLogic::current()->trayIcon(); }, 10000));
    EXPECT_TRUE(debugLines().filter("no notification area").size() >= 1);
    EXPECT_EQ(m_logins.size(), 1);
    BrowserRecorder browser;
    UserCenterLogic::current()->openPersonalCentre(); // the rest still works
    ASSERT_EQ(browser.opened.size(), 1);
    // queryItemValue gives an empty string both for an absent key and for an empty value.
    EXPECT_EQ(query(browser.opened[0]).queryItemValue("jh_appid"), QString());
    EXPECT_EQ(query(browser.opened[0]).queryItemValue("access_token"),
              sdk::sdkContext().session.access_token);
}

TEST(PersonalCentreAddress, EveryValueArrivesUnderItsOwnKeyAsItIs)
{
    // Works on the process-wide context directly, without a sandbox or a login, and clears what it
    // set at the end.
    sdk::SdkContext& context = sdk::sdkContext();
    context.profile.forumUrl = "https://forum.example.com/forum";
    context.profile.iconUrl = QString();
    context.session.access_token = "T-1";
    context.jhAppId = "jh&1";
    context.packageId = "p=2";
    context.channelUserField1 = QStringLiteral("用户#7");
    context.serverId = "s1";
    context.roleId = "r%5"; // looks like a marker: stays what it is
    // Rebuilt so that the user centre exists for openPersonalCentre.
    UserCenterLogic::rebuild();
    ASSERT_NE(UserCenterLogic::current(), nullptr);
    BrowserRecorder browser;

    struct Case
    {
        const char* what;
        QString serverName;
        QString roleName;
    };
    // Each value holds a character that, left unescaped, would change how the address is parsed.
    const std::vector<Case> cases{
        {"'#' would start the fragment", "S", "Lee#1"},
        {"'&' and '=' would add a second token", "S", "Lee&access_token=EVIL"},
        {"'%' followed by hex digits would be decoded", "100%25", "100%25"},
        {"'+' would become a space", "a+b", "c d+e"},
        {"non-ASCII text, '?' and '/'", QStringLiteral("一区 晨光"), QStringLiteral("勇者/?x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context.serverName = c.serverName;
        context.roleName = c.roleName;
        UserCenterLogic::current()->openPersonalCentre();
        ASSERT_FALSE(browser.opened.isEmpty());
        // takeLast removes the address this case's own call added, so the next case reads only its
        // own.
        const QUrl url = browser.opened.takeLast();
        EXPECT_TRUE(url.isValid()) << url.errorString().toStdString();
        EXPECT_FALSE(url.hasFragment()) << url.toString().toStdString();
        EXPECT_EQ(url.toString(QUrl::RemoveQuery), context.profile.forumUrl);
        const QList<QPair<QString, QString>> expected{{"access_token", "T-1"},
                                                      {"jh_appid", "jh&1"},
                                                      {"package_id", "p=2"},
                                                      {"server_id", "s1"},
                                                      {"role_id", "r%5"},
                                                      {"server_name", c.serverName},
                                                      {"role_name", c.roleName},
                                                      {"jh_userid", QStringLiteral("用户#7")},
                                                      {"extend", "{\"isPortrait\":false}"}};
        EXPECT_EQ(QUrlQuery(url.query(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded), expected)
            << url.toString(QUrl::FullyEncoded).toStdString();
    }
    // Reset because the context is shared by every case in the process.
    context.roleId = context.serverId = context.serverName = context.roleName = QString();
    context.jhAppId = context.packageId = context.channelUserField1 = QString();
    context.session = {};
}

// The real X11 request: the window manager (here: this test, listening on the root window) gets
// _NET_ACTIVE_WINDOW for the game window, and a minimised (unmapped) window is mapped again.
TEST(BringToFrontX11, AsksTheWindowManagerToActivateTheWindow)
{
    // A connection of the test's own, separate from Qt's, on which it plays the window manager.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    // Created and never mapped, so it stands for a minimised window that must be mapped again.
    const Window game = XCreateSimpleWindow(display, root, 10, 10, 200, 100, 0, 0, 0);
    // Client messages for _NET_ACTIVE_WINDOW go to the root window, and this mask lets the
    // connection receive them.
    XSelectInput(display, root, SubstructureNotifyMask);
    // StructureNotifyMask on the game window delivers its MapNotify.
    XSelectInput(display, game, StructureNotifyMask);
    // Flushes the selections to the server before the other connection sends anything.
    XSync(display, False);

    ASSERT_TRUE(platform::bringWindowToFront(static_cast<platform::NativeWindowId>(game)));
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    bool activation = false;
    bool mapped = false;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    // Gives up after about 5 seconds, counted in the 100 ms steps of the poll below.
    for (int waited = 0; waited < 5000 && !(activation && mapped);) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == active &&
                event.xclient.window == game) {
                activation = true;
                EXPECT_EQ(event.xclient.format, 32);
                // 2 is the standard's source indication for a pager-like tool rather than an
                // ordinary application.
                EXPECT_EQ(event.xclient.data.l[0], 2);
            }
            if (event.type == MapNotify && event.xmap.window == game)
                mapped = true;
        }
        if (!(activation && mapped)) {
            // Waits up to 100 ms for the connection to become readable; waited grows by 100 even
            // when data arrives sooner.
            poll(&connection, 1, 100);
            waited += 100;
        }
    }
    EXPECT_TRUE(activation);
    EXPECT_TRUE(mapped);
    // Window id 0 is refused.
    EXPECT_FALSE(platform::bringWindowToFront(0));
    XDestroyWindow(display, game);
    XCloseDisplay(display);
}

} // namespace
