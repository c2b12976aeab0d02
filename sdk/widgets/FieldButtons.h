// The two small buttons of the SDK's input rows, wired the same way on every page.
#pragma once

class QAbstractButton;
class QLineEdit;

// `clear` is visible exactly while `field` holds text, and empties it when clicked.
void pairClearButton(QLineEdit* field, QAbstractButton* clear);
// Which echo modes a click of the eye button turns into plain text: only password echo (the login
// and registration pages), or any echo but the normal one (the recovery pages).
enum class RevealFrom
{
    PasswordEcho,
    AnyHiddenEcho,
};
// `toggle` switches `field` from hidden echo to plain text (showing the eyebrow picture) and back
// to password echo (showing the eye).
void pairEchoButton(QLineEdit* field, QAbstractButton* toggle, RevealFrom from = RevealFrom::PasswordEcho);
