// Per-process user folders for SDK tests: HOME and the XDG folders point into a fresh temporary
// folder (so the account store, the request log and the per-user settings never touch the real
// user's files and parallel tests never meet), and the working folder is a fresh "game" folder
// (where the SDK looks for sdkSettings.ini). Call before the application object exists.
#pragma once

#include <string>

class SdkTestEnvironment
{
public:
    SdkTestEnvironment();
    ~SdkTestEnvironment();

    const std::string& root() const { return m_root; }
    std::string gameFolder() const { return m_root + "/game"; }
    std::string documentsFolder() const { return m_root + "/home/Documents"; }

private:
    std::string m_root;
};
