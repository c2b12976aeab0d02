// A launcher user interface that records what the start-up sequence asks of the windowing side.
#pragma once

#include "launcher/LauncherUi.h"

#include <functional>
#include <string>
#include <vector>

struct RecordedBox
{
    std::string text;
    std::string caption;
    MessageBoxOwner owner;
};

// Stands in for the windowing side: message boxes and quit codes are appended to public vectors in
// call order for tests to inspect, and runMainDialog counts its calls and returns onDialog's
// answer, or IDCANCEL when none is set.
class RecordingUi : public LauncherUi
{
public:
    void messageBox(const std::string& text, const std::string& caption, MessageBoxOwner owner) override
    {
        boxes.push_back({text, caption, owner});
    }
    void postQuitMessage(int code) override { quitCodes.push_back(code); }
    int runMainDialog(CTolvaneApp& app) override
    {
        ++dialogRuns;
        return onDialog ? onDialog(app) : IDCANCEL;
    }

    std::vector<RecordedBox> boxes;
    std::vector<int> quitCodes;
    int dialogRuns = 0;
    std::function<int(CTolvaneApp&)> onDialog;
};
