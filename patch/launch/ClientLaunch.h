// Starting the game client once the run is ready: the player's choices are saved for the client,
// everything the client might contend for is released, and the client gets its launch argument.
#pragma once

#include "patch/sequence/PatchTexts.h"

#include <functional>
#include <string>

constexpr const char* kClientProgram = "SELKAClient.exe";

// What the launch asks of the application that runs the engine.
class ClientLaunchSteps
{
public:
    virtual ~ClientLaunchSteps() = default;

    // Writes the player's choices where the client reads them.
    virtual void saveChoices() = 0;
    // Lets a new launcher run (before the client starts, or on a failure path).
    virtual void releaseInstanceGuard() = 0;
    // Releases the engine's executive library if the packing left it loaded.
    virtual void releaseEngine() = 0;
    // The skin texts; a failed start shows "failedRunClient".
    virtual const PatchTexts& texts() const = 0;
};

// The client's whole argument text: a blank and the 11-letter launch key both sides agree on.
std::string ClientLaunchArgument();

// Saves the choices, releases the guard and the engine, starts the client. A client that cannot
// be started is reported through `showBox` with the skin's "failedRunClient" text. Returns the
// dialog result, always IDOK.
int LaunchClient(ClientLaunchSteps& app, const std::function<void(const std::string&)>& showBox);
