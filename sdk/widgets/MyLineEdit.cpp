/*
 * Styles the field grey while it is empty and black once it has text, and restyles it on each
 * change of text.
 */
#include "sdk/widgets/MyLineEdit.h"

const QString MyLineEdit::kEmptyStyle = QStringLiteral("color: grey; background: #F1F1F1;");
const QString MyLineEdit::kFilledStyle = QStringLiteral("color: black;background: #F1F1F1;");

MyLineEdit::MyLineEdit(QWidget* parent) : QLineEdit(parent)
{
    // Runs once before the connection, so a field that starts empty is already grey.
    slotLineEditChanged(text());
    connect(this, &QLineEdit::textChanged, this, &MyLineEdit::slotLineEditChanged);
}

void MyLineEdit::slotLineEditChanged(const QString&)
{
    // The field's own text decides, whatever the signal carried.
    setStyleSheet(text().isEmpty() ? kEmptyStyle : kFilledStyle);
}
