// Runs the test program on an X server of its own (xvfb-run) when it drives windows with real
// input events: those go to whatever window lies under the pointer, so no other test's window may
// come between. Listing the tests stays on the caller's display.
#pragma once

// Call first in main(): starts the program again under xvfb-run (the screen 1600 x 1000 at 96 dpi
// unless `screen` names another) and does not return then; returns in the program so started, or
// when only the tests are listed. `marker` is the environment variable that tells the two apart.
void runOnOwnDisplay(int argc, char** argv, const char* marker, const char* screen = "1600x1000x24");
