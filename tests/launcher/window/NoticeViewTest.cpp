// The notice view against a loopback HTTP server: shown only once a page has completely loaded,
// never for an unreachable page, and never again once an error page was seen. The window asks
// for the view's module only after it has painted, and only when there is a page to show.
#include "launcher/NoticeModuleLoader.h"
#include "launcher/notice/webengine/ExtraCaTrust.h"
#include "launcher/notice/webengine/HtmlViewNotice.h"
#include "tests/launcher/window/LoopbackPageServer.h"
#include "tests/launcher/window/WindowFixture.h"

#include <QSslCertificate>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Taller than the view, so a browser with scroll bars would show one.
const std::string kTallPage = "<html><body style='margin:0;background:#123456'>"
                              "<div style='height:3000px;width:2000px'>news</div></body></html>";

// Each test gets a loopback server with a page delayed by 400 ms and one served at once, plus a
// shown parent window holding a 300 × 200 view at (10, 10).
class NoticeViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.page("/pc/home/face.html", kTallPage, 400);
        m_server.page("/quick.html", kTallPage);
        m_server.start();
        m_parent.setGeometry(50, 50, 320, 240);
        // The parent owns the view through Qt's parent link, so it is deleted with the parent.
        m_view = new CHtmlViewNotice(&m_parent, QString());
        m_view->setGeometry(10, 10, 300, 200);
        m_parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_parent));
    }

    // Navigates and waits until loadsFinished counts one more finished load, whatever the outcome.
    void navigateAndWait(const std::string& url)
    {
        const int before = m_view->loadsFinished();
        m_view->Navigate(QString::fromStdString(url));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->loadsFinished() > before; }, 15000)) << url;
    }

    // Declared before the parent, so it is destroyed after it: the server outlives the view.
    LoopbackPageServer m_server;
    QWidget m_parent;
    CHtmlViewNotice* m_view = nullptr;
};

} // namespace

TEST_F(NoticeViewTest, APageThatLoadsShowsOnceCompleteAndWithoutScrollBars)
{
    // The page is delayed 400 ms, so at 200 ms it is still loading and the view must be hidden.
    m_view->Navigate(QString::fromStdString(m_server.root() + "pc/home/face.html"));
    QTest::qWait(200);
    EXPECT_FALSE(m_view->isVisible()) << "shown while the page was still loading";
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->isVisible(); }, 15000));
    EXPECT_FALSE(m_view->errorPageSeen());
    // The right and bottom edges show the page, not scroll bars.
    const QColor page(0x12, 0x34, 0x56);
    const auto edgesShowPage = [&] {
        const QImage shot = m_parent.grab().toImage();
        // Points 4 pixels inside the right and bottom edges, where scroll bars would be drawn.
        return shot.pixelColor(10 + 300 - 4, 10 + 100) == page &&
               shot.pixelColor(10 + 150, 10 + 200 - 4) == page;
    };
    EXPECT_TRUE(QTest::qWaitFor(edgesShowPage, 10000));
}

// An unreachable host and a 404 both count as an error page, and the view stays hidden afterwards.
TEST_F(NoticeViewTest, AnUnreachableOrMissingPageNeverShows)
{
    // Unreachable host; then a page the server does not have (404 without a body).
    for (const std::string& url :
         {LoopbackPageServer::unreachableRoot() + "pc/home/face.html", m_server.root() + "missing.html"}) {
        SCOPED_TRACE(url);
        // A new view per URL, so one URL's error state cannot affect the other; it is deleted at
        // the end of each round.
        CHtmlViewNotice* view = new CHtmlViewNotice(&m_parent, QString());
        view->setGeometry(10, 10, 300, 200);
        const int before = view->loadsFinished();
        view->Navigate(QString::fromStdString(url));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->loadsFinished() > before; }, 15000));
        EXPECT_TRUE(view->errorPageSeen());
        QTest::qWait(300);
        EXPECT_FALSE(view->isVisible());
        delete view;
    }
}

// After one good page, a failed load hides the view, and a later good page does not bring it back.
TEST_F(NoticeViewTest, ALaterErrorPageHidesTheViewForTheRestOfTheRun)
{
    navigateAndWait(m_server.root() + "quick.html");
    ASSERT_TRUE(m_view->isVisible());
    navigateAndWait(LoopbackPageServer::unreachableRoot() + "gone.html");
    EXPECT_FALSE(m_view->isVisible());
    navigateAndWait(m_server.root() + "quick.html");
    QTest::qWait(200);
    EXPECT_FALSE(m_view->isVisible());
}

using DialogNoticeTest = WindowFixture;

// With dataRoot pointing at a loopback server, the dialog opens root + "pc/home/face.html" in
// kHtmlRect and shows the view once the page loads.
TEST_F(DialogNoticeTest, TheDialogOpensTheNoticePageOfTheDataHostInTheSkinsRectangle)
{
    LoopbackPageServer server;
    server.page("/pc/home/face.html", kTallPage);
    server.start();
    writeSkin();
    m_game.write("debugcfg.ini", "[Config]\ndataRoot=" + server.root() + "\n");
    openDialog();
    // The view is created after the window paints, so the test waits for it to appear.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_dialog->noticeView() != nullptr; }, 15000));
    NoticeView* view = m_dialog->noticeView();
    EXPECT_EQ(view->geometry(), kHtmlRect);
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, 15000));
    EXPECT_EQ(view->address().toStdString(), server.root() + "pc/home/face.html");
}

// verifiedByExtraCa accepts a chain only when ca.pem signed it and the host name or IP literal is
// one the certificate lists.
TEST(ExtraCaTrust, HostNamesAndIpLiteralsAreCheckedAgainstTheCertificate)
{
    const QString certs = QStringLiteral(SELKA_TEST_CERT_DIR);
    const QString ca = certs + "/ca.pem";
    const QList<QSslCertificate> server = QSslCertificate::fromPath(certs + "/server.pem");
    const QList<QSslCertificate> wrongHost = QSslCertificate::fromPath(certs + "/wronghost.pem");
    const QList<QSslCertificate> untrusted = QSslCertificate::fromPath(certs + "/untrusted.pem");
    ASSERT_EQ(server.size(), 1);
    struct Case
    {
        const char* what;
        QList<QSslCertificate> chain;
        QString host;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"host name in the certificate", server, "localhost", true},
        {"IPv4 literal in the certificate", server, "127.0.0.1", true},
        {"another address", server, "127.0.0.2", false},
        {"IPv6 literal not in the certificate", server, "::1", false},
        {"another host name", server, "patch.example.com", false},
        {"certificate for another host", wrongHost, "127.0.0.1", false},
        {"certificate of another authority", untrusted, "127.0.0.1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verifiedByExtraCa(c.chain, c.host, ca), c.trusted) << c.what;
}

namespace {

// A notice engine that shows a plain colour at once and remembers what it was given.
class ColourNoticeView : public NoticeView
{
public:
    // Fills itself with (1, 2, 3) so the test can find it on screen.
    explicit ColourNoticeView(QWidget* parent) : NoticeView(parent)
    {
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, QColor(1, 2, 3));
        setPalette(colours);
    }
    void Navigate(const QString& url) override
    {
        m_url = url;
        // Reports a successful load at once, with no network.
        pageFinished(true);
    }
    QString address() const override { return m_url; }

private:
    QString m_url;
};

// Creates ColourNoticeView and keeps a copy of the settings it was given.
class ColourNoticeModule : public NoticeModule
{
public:
    NoticeView* createView(QWidget* parent, const NoticeViewSettings& settings) override
    {
        given = settings;
        auto* view = new ColourNoticeView(parent);
        view->setGeometry(settings.area);
        view->Navigate(settings.url);
        return view;
    }
    NoticeViewSettings given;
};

} // namespace

// The module source runs only once the whole window has painted. The URL, caFile and area from
// debugcfg.ini and the skin reach the module, and the view's colour then shows on screen.
TEST_F(DialogNoticeTest, TheSkinPaintsBeforeTheNoticeModuleIsAskedFor)
{
    writeSkin();
    m_game.write("debugcfg.ini", "[Config]\ndataRoot=http://127.0.0.1:9/\ncaFile=/some/ca.pem\n");
    ColourNoticeModule module;
    QRegion paintedWhenAsked;
    int asked = 0;
    m_noticeModuleSource = [&]() -> NoticeModule* {
        ++asked;
        // Recorded at the moment the module is asked for; the test needs the whole window rect
        // here.
        paintedWhenAsked = m_dialog->paintedRegion();
        return &module;
    };
    openDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_dialog->noticeView() != nullptr; }, 5000));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(paintedWhenAsked, QRegion(m_dialog->rect())) << "the window had not painted yet";
    EXPECT_EQ(module.given.url.toStdString(), "http://127.0.0.1:9/pc/home/face.html");
    EXPECT_EQ(module.given.caFile.toStdString(), "/some/ca.pem");
    EXPECT_EQ(m_dialog->noticeView()->geometry(), kHtmlRect);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screen().pixelColor(kHtmlRect.center()) == QColor(1, 2, 3); }, 5000));
}

// With noticePage=0 the source is never asked for a module. When the module is missing or is not a
// module, it is asked once and no view appears. Either way the skin keeps its background and the
// window still responds to the pointer.
TEST_F(DialogNoticeTest, WithoutANoticePageOrWithoutAWorkingModuleTheSkinStays)
{
    // A file that is no module at all, beside one that is missing.
    const std::string garbage = m_game.file("garbage-module.so");
    // 4096 bytes of 'x' under a module name: a file that exists but cannot load.
    m_game.write("garbage-module.so", std::string(4096, 'x'));
    struct Case
    {
        const char* what;
        const char* config;
        // An empty path means the source must never be asked.
        std::string module; // empty: the source must never be asked
    };
    const std::vector<Case> cases = {
        {"the deployment switches the page off", "noticePage=0\n", ""},
        {"the module is missing", "", m_game.file("no-such-module.so")},
        {"the module is broken", "", garbage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeSkin();
        m_game.write("debugcfg.ini", std::string("[Config]\ndataRoot=http://127.0.0.1:9/\n") + c.config);
        int asked = 0;
        m_noticeModuleSource = [&]() -> NoticeModule* {
            ++asked;
            return c.module.empty() ? nullptr : loadNoticeModule(QString::fromStdString(c.module));
        };
        openDialog();
        QTest::qWait(300);
        // Asked exactly once when a page is configured; never when the deployment turned it off.
        EXPECT_EQ(asked, c.module.empty() ? 0 : 1);
        EXPECT_EQ(m_dialog->noticeView(), nullptr);
        EXPECT_EQ(screen().pixelColor(kHtmlRect.center()), skin::background);
        // The window works on.
        hover(QPoint(1, 1));
        hover(kClose + QPoint(10, 10));
        EXPECT_TRUE(m_dialog->closeHoverShown());
        m_dialog.reset();
    }
}
