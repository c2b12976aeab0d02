// The small buttons of the input rows: the clear button follows the text and empties the field;
// the eye button reveals a hidden field and hides it again, from the echo modes its page reveals.
#include "sdk/widgets/FieldButtons.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

const QString kEyebrow = QStringLiteral("image: url(:/new/image/eyebrow_icon.png)");
const QString kEye = QStringLiteral("image: url(:/new/image/eye_icon.png)");

} // namespace

TEST(FieldButtons, ClearButtonIsVisibleExactlyWhileTheFieldHoldsText)
{
    for (const QString& start : {QString(), QStringLiteral("demo01")}) {
        SCOPED_TRACE(start.toStdString());
        QWidget page;
        auto* field = new QLineEdit(start, &page);
        auto* clear = new QPushButton(&page);
        pairClearButton(field, clear);
        page.show();
        EXPECT_EQ(clear->isVisible(), !start.isEmpty());
        field->setText(QStringLiteral("x"));
        EXPECT_TRUE(clear->isVisible());
        clear->click();
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_FALSE(clear->isVisible());
    }
}

TEST(FieldButtons, EyeButtonRevealsFromTheEchoModesOfItsPage)
{
    struct Case
    {
        const char* name;
        RevealFrom from;
        QLineEdit::EchoMode start;
        QLineEdit::EchoMode afterClick;
        QString picture;
    };
    const Case cases[] = {
        {"login page, password echo", RevealFrom::PasswordEcho, QLineEdit::Password, QLineEdit::Normal,
         kEyebrow},
        {"login page, normal echo", RevealFrom::PasswordEcho, QLineEdit::Normal, QLineEdit::Password, kEye},
        {"login page, echo on edit", RevealFrom::PasswordEcho, QLineEdit::PasswordEchoOnEdit,
         QLineEdit::Password, kEye},
        {"recovery page, password echo", RevealFrom::AnyHiddenEcho, QLineEdit::Password, QLineEdit::Normal,
         kEyebrow},
        {"recovery page, normal echo", RevealFrom::AnyHiddenEcho, QLineEdit::Normal, QLineEdit::Password,
         kEye},
        {"recovery page, echo on edit", RevealFrom::AnyHiddenEcho, QLineEdit::PasswordEchoOnEdit,
         QLineEdit::Normal, kEyebrow},
        {"recovery page, no echo", RevealFrom::AnyHiddenEcho, QLineEdit::NoEcho, QLineEdit::Normal, kEyebrow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit field;
        QPushButton eye;
        field.setEchoMode(c.start);
        pairEchoButton(&field, &eye, c.from);
        eye.click();
        EXPECT_EQ(field.echoMode(), c.afterClick);
        EXPECT_EQ(eye.styleSheet(), c.picture);
        // The next click turns it the other way.
        eye.click();
        EXPECT_NE(field.echoMode(), c.afterClick);
    }
}
