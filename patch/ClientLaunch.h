// Starting the game client once the run is ready: the player's choices are saved for the client,
// everything the client might contend for is released, and the client gets its launch argument.
#pragma once

#include <functional>
#include <string>

class CTolvaneApp;

constexpr const char* kClientProgram = "SELKAClient.exe";

// The client's whole argument text: a blank and the 11-letter launch key both sides agree on.
std::string ClientLaunchArgument();

// Saves the choices, releases the guard and the engine, starts the client. A client that cannot
// be started is reported through `showBox` with the skin's "failedRunClient" text. Returns the
// dialog result, always IDOK.
int LaunchClient(CTolvaneApp& app, const std::function<void(const std::string&)>& showBox);
