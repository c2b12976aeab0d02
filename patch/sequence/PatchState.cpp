/*
 * Keeps one process-wide PatchState; a reset first calls the packing record's wait(), then assigns
 * fresh start values.
 */
#include "patch/sequence/PatchState.h"

namespace {
PatchState g_state;
}

PatchState& patchState()
{
    return g_state;
}

void resetPatchState()
{
    g_state.packing.wait();
    g_state = PatchState();
}
