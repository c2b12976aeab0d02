// Process-wide state of one launcher run. Only the dialog's thread writes it, except the
// packing thread's own fields.
#pragma once

#include "patch/packing/PackingThreadRecord.h"

#include <string>

struct ExecutiveInterface;
class PackingObserver;

struct PatchState
{
    char installedVersion[256] = {};
    char serverVersion[256] = {};
    char serverVersionFileName[264] = {};

    bool versionFetched = false;
    int failedChecks = 0;

    std::string channel = "jscs";
    std::string patchBaseUrl;
    // PEM file of certificate authorities trusted for the data host besides the system's.
    std::string caFile;
    bool packingEnabled = true;
    // Publisher's opt-ins: resumable patch downloads, and the Base64 Ed25519 key that patch
    // archives and server version files must be signed with (empty: no signatures asked for).
    bool resumeDownloads = false;
    std::string patchPublicKey;
    // A repair of the installation before the run becomes ready: asked for on the command line
    // (every file hashed), or the publisher's quick check at every start (sizes and times, a
    // hash only where they differ).
    bool repairAtStart = false;
    bool quickCheckAtStart = false;

    // Resource packing (its own thread), who hears from it, and the engine it drives. The
    // observer is set before the thread starts; the thread alone writes the engine fields while
    // it runs.
    PackingThreadRecord packing;
    PackingObserver* packingObserver = nullptr;
    void* engineLibrary = nullptr;
    ExecutiveInterface* executive = nullptr;
};

PatchState& patchState();

// Puts the process-wide state back to its start values (tests run several launches in one process).
void resetPatchState();
