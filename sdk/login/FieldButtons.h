// The two small buttons of the SDK's input rows, wired the same way on every page.
#pragma once

class QAbstractButton;
class QLineEdit;

// `clear` is visible exactly while `field` holds text, and empties it when clicked.
void pairClearButton(QLineEdit* field, QAbstractButton* clear);
// `toggle` switches `field` from password echo to plain text (showing the eyebrow picture) and
// back (showing the eye).
void pairEchoButton(QLineEdit* field, QAbstractButton* toggle);
