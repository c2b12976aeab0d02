/*
 * Owns the one shared PatchState and resets it, joining the packing thread first because assigning
 * over a joinable std::thread terminates the program.
 */
#include "PatchState.h"

namespace {
PatchState g_state;
}

PatchState& patchState()
{
    return g_state;
}

void resetPatchState()
{
    if (g_state.packingThread.joinable())
        g_state.packingThread.join();
    g_state = PatchState();
}
