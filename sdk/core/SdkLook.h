// What every SDK window needs before it is built: the compiled-in pictures under ":/new/image/"
// and the fonts the forms name ("Microsoft YaHei" and friends) mapped to an installed font with
// Chinese glyphs where the Windows fonts are missing.
#pragma once

namespace sdk {

// Idempotent; call from each window's constructor (cheap after the first call).
void prepareSdkLook();

} // namespace sdk
