// The agreement row and the SDK's line edit.
#include "sdk/login/AgreementWidget.h"
#include "sdk/core/SdkContext.h"
#include "sdk/widgets/MyLineEdit.h"
#include "tests/sdk/support/WindowTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Checks the row's texts and box size. checkAccepted must refuse with a toast on each call until
// the box is clicked. Clicking the text must not tick it, and a second box click must untick it.
TEST(AgreementWidgetTest, TicksOnlyThroughItsBoxAndRefusesUntilTicked)
{
    QWidget window;
    window.resize(320, 80);
    auto* row = new AgreementWidget(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(child<QLabel>(row, "label_2")->text(), QStringLiteral("我已阅读并同意"));
    EXPECT_EQ(child<QPushButton>(row, "userAgreementButton")->text(), QStringLiteral("《用户协议》"));
    EXPECT_EQ(child<QLabel>(row, "label_3")->text(), QStringLiteral("和"));
    EXPECT_EQ(child<QPushButton>(row, "policyAgreementButton")->text(), QStringLiteral("《隐私协议》"));
    auto* box = child<QToolButton>(row, "checkButton");
    // The tick box is 12 by 12 pixels.
    EXPECT_EQ(box->size(), QSize(12, 12));

    const int before = shownToasts().size();
    // While unticked, each call returns false and shows its own toast.
    EXPECT_FALSE(row->checkAccepted(&window));
    EXPECT_FALSE(row->checkAccepted(&window)); // a toast each time
    EXPECT_EQ(shownToasts().mid(before), QStringList({"请勾选同意框", "请勾选同意框"}));

    QTest::mouseClick(child<QLabel>(row, "label_2"), Qt::LeftButton); // the text does not tick
    EXPECT_FALSE(row->accepted());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(row->accepted());
    EXPECT_EQ(box->styleSheet(), QStringLiteral("border-image: url(:/new/image/checked_icon.png);"));
    EXPECT_TRUE(row->checkAccepted(&window));
    // A true result adds no toast.
    EXPECT_EQ(shownToasts().size(), before + 2);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(row->accepted());
    EXPECT_EQ(box->styleSheet(), QStringLiteral("border-image: url(:/new/image/uncheck_icon.png);"));

    // Each row is its own: a second one starts unticked.
    AgreementWidget other;
    EXPECT_FALSE(other.accepted());
}

// Each link opens the address set in sdkContext at click time.
TEST(AgreementWidgetTest, LinksOpenTheAgreementAddressesInTheBrowser)
{
    BrowserRecorder browser;
    sdk::sdkContext().agreementUrl = QStringLiteral("https://www.example.com/agreement?app=1");
    sdk::sdkContext().policyUrl = QStringLiteral("https://www.example.com/policy");
    AgreementWidget row;
    row.show();
    QTest::mouseClick(child<QPushButton>(&row, "userAgreementButton"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(&row, "policyAgreementButton"), Qt::LeftButton);
    EXPECT_EQ(browser.opened, QList<QUrl>({QUrl("https://www.example.com/agreement?app=1"),
                                           QUrl("https://www.example.com/policy")}));

    sdk::sdkContext().agreementUrl.clear(); // nothing to open, nothing said
    QTest::mouseClick(child<QPushButton>(&row, "userAgreementButton"), Qt::LeftButton);
    // Still two: a click with an empty address opens nothing.
    EXPECT_EQ(browser.opened.size(), 2);
}

// MyLineEdit replaces its style sheet on each text change: black while text is present, grey while
// empty. Both strings are compared exactly, including their different spacing after the first
// semicolon.
TEST(MyLineEditTest, GreyWhileEmptyBlackOnceTyped)
{
    MyLineEdit edit;
    edit.setStyleSheet("border:none"); // a window's own style goes with the first change of text
    edit.setPlaceholderText(QStringLiteral("请输入手机号"));
    edit.show();
    QTest::keyClick(&edit, Qt::Key_1);
    EXPECT_EQ(edit.styleSheet(), QStringLiteral("color: black;background: #F1F1F1;"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.styleSheet(), QStringLiteral("color: grey; background: #F1F1F1;"));
    MyLineEdit fresh;
    // A new edit starts with the grey style before any typing.
    EXPECT_EQ(fresh.styleSheet(), QStringLiteral("color: grey; background: #F1F1F1;"));
}

// Each listed picture must load from the :/new/image/ resources.
TEST(SdkLookTest, PicturesAreCompiledInAndChineseHasAFont)
{
    AgreementWidget row; // prepares the look
    for (const char* name :
         {"close_icon", "account_icon", "password_icon", "eyebrow_icon", "eye_icon", "save_icon", "drop_icon",
          "ban_icon", "checked_icon", "uncheck_icon", "loading_image"}) {
        const QImage image(QStringLiteral(":/new/image/%1.png").arg(name));
        EXPECT_FALSE(image.isNull()) << name;
    }
    // The Windows font name resolves to an installed font that has the glyphs.
    const QRawFont font = QRawFont::fromFont(QFont(QStringLiteral("Microsoft YaHei"), 14));
    ASSERT_TRUE(font.isValid());
    // Each character of the sample string must have a glyph in the resolved font.
    for (QChar c : QStringLiteral("手机登录验证码切换账号"))
        EXPECT_TRUE(font.supportsCharacter(c)) << font.familyName().toStdString() << " lacks " << c.unicode();
}

} // namespace
