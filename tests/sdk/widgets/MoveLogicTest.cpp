// The window follower: its placement rule through a stand-in platform (the worked examples), and
// once against a real X11 window that the test moves and resizes.
#include "sdk/widgets/MoveLogic.h"
#include "tests/sdk/support/ManualClock.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace {

struct FakeGame
{
    platform::WindowRect rect;
    platform::LogicalDpi dpi;
    int queries = 0;
};

class MoveLogicTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MoveLogic::setPlatform({[this](platform::NativeWindowId id, platform::WindowRect& rect) {
                                    ++m_game.queries;
                                    if (id != kGameId)
                                        return false;
                                    rect = m_game.rect;
                                    return true;
                                },
                                [this] { return m_game.dpi; }});
    }
    void TearDown() override { MoveLogic::resetPlatform(); }

    static constexpr platform::NativeWindowId kGameId = 0x4a0001;
    FakeGame m_game;
};

TEST_F(MoveLogicTest, SizesAndCentresOverTheGameWindow)
{
    struct Case
    {
        const char* name;
        platform::WindowRect game;
        int dpi;
        int baseSize;
        int size;
        QPoint position;
    };
    const std::vector<Case> cases = {
        {"96 dpi, 1280x800 at 100,50", {100, 50, 1380, 850}, 96, 320, 344, {568, 278}},
        {"144 dpi, same window", {100, 50, 1380, 850}, 144, 320, 344, {321, 128}},
        {"1080 high", {0, 0, 1920, 1080}, 96, 320, 377, {771, 351}},
        {"1600 high: capped at 420", {0, 0, 2560, 1600}, 96, 320, 420, {1070, 590}},
        {"400 high: no lower bound", {0, 0, 640, 400}, 96, 320, 296, {172, 52}},
        {"payment window base 400", {100, 50, 1380, 850}, 96, 400, 420, {530, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_game.rect = c.game;
        m_game.dpi = {c.dpi, c.dpi};
        QWidget host;
        auto* window = new QWidget(&host, Qt::Dialog | Qt::FramelessWindowHint);
        host.show();
        auto* follower = new MoveLogic(window);
        follower->attach(window, kGameId, c.baseSize);
        EXPECT_FALSE(host.isVisible()); // the host widget is hidden, the SDK window is its own window
        EXPECT_EQ(window->size(), QSize(c.size, c.size));
        EXPECT_EQ(window->pos(), c.position);
        EXPECT_TRUE(follower->following());
    }
}

TEST_F(MoveLogicTest, FollowsEveryHalfSecondWithoutResizingAndStopsWhenTold)
{
    ManualClock clock;
    m_game.rect = {100, 50, 1380, 850};
    QWidget window(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    auto* follower = new MoveLogic(&window);
    follower->attach(&window, kGameId, 320);
    window.show();
    const int queriesAtAttach = m_game.queries;

    // The game window moves right after the attach, and again at 0.5 s, resized.
    m_game.rect = {104, 57, 1384, 857}; // a few pixels
    clock.advanceTo(499);
    EXPECT_EQ(m_game.queries, queriesAtAttach); // not asked before the period is over
    EXPECT_EQ(window.pos(), QPoint(568, 278));
    clock.advanceTo(500);
    EXPECT_EQ(m_game.queries, queriesAtAttach + 1);
    EXPECT_EQ(window.pos(), QPoint(572, 285));

    m_game.rect = {0, 0, 1920, 1080}; // resized: re-centred, same size
    clock.advanceTo(999);
    EXPECT_EQ(window.pos(), QPoint(572, 285));
    clock.advanceTo(1000);
    EXPECT_EQ(window.pos(), QPoint(788, 368));
    EXPECT_EQ(window.size(), QSize(344, 344));
    // Unchanged from then on: asked once per period, and the window stays.
    clock.advanceTo(3000);
    EXPECT_EQ(m_game.queries, queriesAtAttach + 6);
    EXPECT_EQ(window.pos(), QPoint(788, 368));

    follower->stop();
    EXPECT_FALSE(follower->following());
    const int queries = m_game.queries;
    m_game.rect = {500, 500, 1780, 1300};
    clock.advance(10000);
    EXPECT_EQ(m_game.queries, queries);
    EXPECT_EQ(window.pos(), QPoint(788, 368));
}

TEST(MoveLogicX11Test, FollowsARealX11Window)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display";
    const Window game = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 50, 1280, 800, 0, 0, 0);
    XMapWindow(display, game);
    XSync(display, False);

    platform::WindowRect rect;
    ASSERT_TRUE(platform::nativeWindowRect(game, rect));
    ASSERT_EQ(rect, (platform::WindowRect{100, 50, 1380, 850}));
    const platform::LogicalDpi dpi = platform::screenLogicalDpi();
    ASSERT_EQ(dpi.x, 96) << "the test display has no Xft.dpi resource";

    QWidget window(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    auto* follower = new MoveLogic(&window);
    follower->attach(&window, game, 320);
    window.show();
    EXPECT_EQ(window.size(), QSize(344, 344));
    EXPECT_EQ(window.pos(), QPoint(568, 278));

    XMoveResizeWindow(display, game, 300, 120, 1024, 768);
    XSync(display, False);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.pos() == QPoint(640, 332); }, 10000));
    EXPECT_EQ(window.size(), QSize(344, 344));

    // A game window that is gone leaves the SDK window where it was. The connection stays open
    // meanwhile: closing it would hand its window ids to the next client of the display, and
    // the follower would follow whatever another program creates under the same id.
    XDestroyWindow(display, game);
    XSync(display, False);
    QTest::qWait(MoveLogic::kPollMs + 100);
    EXPECT_EQ(window.pos(), QPoint(640, 332));
    XCloseDisplay(display);
}

} // namespace
