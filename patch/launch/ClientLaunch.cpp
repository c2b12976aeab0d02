#include "patch/launch/ClientLaunch.h"

#include "patch/sequence/PatchWindow.h"
#include "platform/Process.h"

#ifndef SELKA_LAUNCH_KEY
#error "SELKA_LAUNCH_KEY must name the client's launch key"
#endif

std::string ClientLaunchArgument()
{
    return std::string(" ") + SELKA_LAUNCH_KEY;
}

int LaunchClient(ClientLaunchSteps& app, const std::function<void(const std::string&)>& showBox)
{
    // The client reads the choices at its start, so they are on disk before it runs.
    app.saveChoices();
    // A new launcher may run while the game runs.
    app.releaseInstanceGuard();
    app.releaseEngine();
    if (!platform::startProgram(kClientProgram, ClientLaunchArgument(), platform::StartStyle::Client) &&
        showBox)
        showBox(app.texts().msgFailedRunClient);
    return IDOK;
}
