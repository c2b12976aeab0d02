/*
 * Wires a line edit's clear button and show-password button; both helpers only make connections
 * between the two widgets they are given.
 */
#include "sdk/login/FieldButtons.h"

#include <QAbstractButton>
#include <QLineEdit>

void pairClearButton(QLineEdit* field, QAbstractButton* clear)
{
    // Set once now for text already present, since textChanged fires only on later changes.
    clear->setVisible(!field->text().isEmpty());
    QObject::connect(field, &QLineEdit::textChanged, clear,
                     [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    QObject::connect(clear, &QAbstractButton::clicked, field, &QLineEdit::clear);
}

void pairEchoButton(QLineEdit* field, QAbstractButton* toggle)
{
    QObject::connect(toggle, &QAbstractButton::clicked, field, [field, toggle] {
        // Password echo switches to plain text with the eyebrow picture; plain text switches back
        // with the eye.
        if (field->echoMode() == QLineEdit::Password) {
            field->setEchoMode(QLineEdit::Normal);
            toggle->setStyleSheet(QStringLiteral("image: url(:/new/image/eyebrow_icon.png)"));
        } else {
            field->setEchoMode(QLineEdit::Password);
            toggle->setStyleSheet(QStringLiteral("image: url(:/new/image/eye_icon.png)"));
        }
    });
}
