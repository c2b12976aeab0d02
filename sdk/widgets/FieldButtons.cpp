/*
 * Wires a row's clear and eye buttons to its QLineEdit through connections alone; the only state
 * is the field's text, its echo mode and the button's style sheet.
 */
#include "sdk/widgets/FieldButtons.h"

#include <QAbstractButton>
#include <QLineEdit>

void pairClearButton(QLineEdit* field, QAbstractButton* clear)
{
    // Set from the current text, since textChanged reports only later changes.
    clear->setVisible(!field->text().isEmpty());
    QObject::connect(field, &QLineEdit::textChanged, clear,
                     [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    QObject::connect(clear, &QAbstractButton::clicked, field, &QLineEdit::clear);
}

void pairEchoButton(QLineEdit* field, QAbstractButton* toggle, RevealFrom from)
{
    QObject::connect(toggle, &QAbstractButton::clicked, field, [field, toggle, from] {
        // For example, a field in NoEcho counts as hidden under AnyHiddenEcho but not under
        // PasswordEcho, where a click sets Password echo.
        const bool hidden = from == RevealFrom::PasswordEcho ? field->echoMode() == QLineEdit::Password
                                                             : field->echoMode() != QLineEdit::Normal;
        if (hidden) {
            field->setEchoMode(QLineEdit::Normal);
            toggle->setStyleSheet(QStringLiteral("image: url(:/new/image/eyebrow_icon.png)"));
        } else {
            field->setEchoMode(QLineEdit::Password);
            toggle->setStyleSheet(QStringLiteral("image: url(:/new/image/eye_icon.png)"));
        }
    });
}
