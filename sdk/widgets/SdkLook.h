// What every SDK window needs before it is built: the compiled-in pictures under ":/new/image/"
// and the fonts the forms name ("Microsoft YaHei" and friends) mapped to an installed font with
// Chinese glyphs where the Windows fonts are missing.
#pragma once

class QBoxLayout;
class QWidget;

namespace sdk {

// Idempotent; call from each window's constructor (cheap after the first call).
void prepareSdkLook();

// Makes `window` one of the SDK's frameless dialog windows over the game: put into the host's
// layout when there is one (the host widget becomes its parent), else under the host widget, else
// on its own; translucent background for the rounded pages.
void placeSdkWindow(QWidget* window, QWidget* hostWidget, QBoxLayout* hostLayout);

} // namespace sdk
