// The Qt side of the game process: the adapter's load makes sure there is one Qt application
// object (creating it when the game has none) and its unload deletes it only when it was ours.
#pragma once

namespace vantrel {

// ownAddress: any function of the adapter library, to find the library's own file.
void attachToProcess(const void* ownAddress);
// processExiting: the process ends (rather than the library being unloaded from a running one).
void detachFromProcess(bool processExiting);

} // namespace vantrel
