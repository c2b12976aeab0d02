// Toasts: where they appear, how they fade, that they go by themselves, and that a parent that goes
// first takes its toasts with it.
#include "sdk/widgets/ToastAnimation.h"
#include "tests/sdk/support/ManualClock.h"
#include "tests/sdk/support/SdkDriver.h"
#include "tests/sdk/support/WindowTestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QPoint centredOver(const QWidget& parent, const QWidget& toast)
{
    const QPoint corner = parent.mapToGlobal(QPoint(0, 0));
    return {corner.x() + (parent.width() - toast.width()) / 2,
            corner.y() + (parent.height() - toast.height()) / 2};
}

TEST(ToastAnimationTest, FadesInStaysFadesOutAndDeletesItself)
{
    QWidget parent;
    parent.setGeometry(200, 600, 500, 300); // lower half of the screen: still centred over the parent
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    ManualClock clock;
    QPointer<ToastAnimation> toast = ToastAnimation::showTip(QStringLiteral("请输入正确的手机号"), &parent);
    ASSERT_TRUE(toast);
    EXPECT_TRUE(debugLines().contains(QStringLiteral("showTip======text===请输入正确的手机号")));
    EXPECT_EQ(toast->parentWidget(), &parent);
    EXPECT_TRUE(toast->isWindow());
    EXPECT_TRUE(toast->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(toast->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(toast->findChild<QLabel*>("label")->text(), QStringLiteral("请输入正确的手机号"));
    EXPECT_EQ(toast->pos(), centredOver(parent, *toast));

    // A second toast half a second later: both visible, each on its own schedule.
    clock.advance(500);
    QPointer<ToastAnimation> second = ToastAnimation::showTip(QStringLiteral("发送成功"), &parent);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(second->isVisible());

    // Fade-in over 1 s from showing, full opacity until 2 s, fade-out over the next second, then
    // gone. The animations start one event-loop turn after showing: a few ms of slack.
    struct Step
    {
        qint64 at;            // ms since the first toast was shown
        double first, second; // opacities; -1: closed and deleted
    };
    const std::vector<Step> steps = {
        {900, 0.9, 0.4},  {990, 0.99, 0.49}, {1000, 1.0, 0.5}, {1500, 1.0, 1.0}, {1999, 1.0, 1.0},
        {2000, 1.0, 1.0}, {2250, 0.75, 1.0}, {2500, 0.5, 1.0}, {2900, 0.1, 0.6}, {2990, 0.01, 0.51},
        {3000, -1, 0.5},  {3490, -1, 0.01},  {3500, -1, -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "at " << step.at << " ms");
        clock.advanceTo(step.at);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const std::vector<std::pair<QPointer<ToastAnimation>*, double>> expected = {{&toast, step.first},
                                                                                    {&second, step.second}};
        for (const auto& [which, opacity] : expected) {
            if (opacity < 0) {
                EXPECT_TRUE(which->isNull());
                continue;
            }
            ASSERT_FALSE(which->isNull());
            EXPECT_TRUE((*which)->isVisible());
            EXPECT_NEAR((*which)->windowOpacity(), opacity, 0.015);
            // Up to full opacity, never there early; on the way down, never gone early.
            if (opacity < 1.0) {
                EXPECT_LT((*which)->windowOpacity(), 1.0);
            }
            if (opacity > 0.0) {
                EXPECT_GT((*which)->windowOpacity(), 0.0);
            }
        }
    }
}

TEST(ToastAnimationTest, WithoutParentSitsAtSixTenthsOfTheScreen)
{
    QPointer<ToastAnimation> toast = ToastAnimation::showTip(QStringLiteral("登录成功"));
    ASSERT_TRUE(toast);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(toast->pos(), QPoint((screen.width() - toast->width()) / 2, screen.height() * 6 / 10));
    delete toast;
}

TEST(ToastAnimationTest, EmptyTextIsABoxOfTheEnlargement)
{
    QPointer<ToastAnimation> toast = ToastAnimation::showTip(QString());
    ASSERT_TRUE(toast);
    EXPECT_GE(toast->width(), 16);
    EXPECT_GE(toast->height(), 20);
    EXPECT_LT(toast->width(), 40);
    EXPECT_TRUE(toast->isVisible());
    delete toast;
}

TEST(ToastAnimationTest, ParentDestroyedFirstTakesTheToastWithIt)
{
    auto* parent = new QWidget;
    parent->resize(300, 200);
    parent->show();
    QPointer<ToastAnimation> toast = ToastAnimation::showTip(QStringLiteral("网络错误"), parent);
    QTest::qWait(200);
    delete parent;
    EXPECT_TRUE(toast.isNull());
    // The pending hold timer and animations went with it: nothing fires into a deleted object.
    QTest::qWait(ToastAnimation::kHoldMs + 200);
}

TEST(ToastAnimationTest, LooksLikeAToast)
{
    QWidget parent;
    parent.resize(400, 300);
    parent.setStyleSheet("background:white");
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QPointer<ToastAnimation> toast = ToastAnimation::showTip(QStringLiteral("请勾选同意框"), &parent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast && toast->windowOpacity() == 1.0; }, 1500));
    const QImage picture = toast->grab().toImage();
    saveScreenshot(toast, "toast");
    // Black box with rounded (transparent) corners and white text across its middle row.
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, 2), QColor(Qt::black));
    int white = 0;
    for (int x = 0; x < picture.width(); ++x)
        white += picture.pixelColor(x, picture.height() / 2).lightness() > 200 ? 1 : 0;
    EXPECT_GT(white, 3);
    delete toast;
}

} // namespace
