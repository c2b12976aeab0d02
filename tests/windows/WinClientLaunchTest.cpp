// The client start on Windows: LaunchClient saves the choices and lets go of the guard and the
// engine before "SELKAClient.exe" runs, and the client's whole command line is the 12-character
// launch argument, with the client's start-up record.
#include "WinTestSupport.h"

#include "patch/launch/ClientLaunch.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The application side of the launch, recording the order of its steps.
class RecordingSteps : public ClientLaunchSteps
{
public:
    void saveChoices() override { steps.push_back("save"); }
    void releaseInstanceGuard() override { steps.push_back("guard"); }
    void releaseEngine() override { steps.push_back("engine"); }
    const PatchTexts& texts() const override { return m_texts; }

    std::vector<std::string> steps;

private:
    PatchTexts m_texts = [] {
        PatchTexts t;
        t.msgFailedRunClient = "the client did not start";
        return t;
    }();
};

std::vector<std::string> fieldsOf(const std::string& run)
{
    std::vector<std::string> fields;
    std::istringstream in(run);
    std::string field;
    // tag|flags|show|command line (the command line is the rest, blanks included)
    for (int i = 0; i < 3 && std::getline(in, field, '|'); ++i)
        fields.push_back(field);
    std::getline(in, field);
    fields.push_back(field);
    return fields;
}

} // namespace

TEST(WinClientLaunchTest, TheClientGetsExactlyTheLaunchArgumentAfterTheStepsThatFreeItsWay)
{
    WinTempFolder game;
    game.write("SELKAClient.exe", taggedProbe("client"));
    RecordingSteps steps;
    std::vector<std::string> boxes;

    EXPECT_EQ(LaunchClient(steps, [&boxes](const std::string& text) { boxes.push_back(text); }), IDOK);

    EXPECT_EQ(steps.steps, (std::vector<std::string>{"save", "guard", "engine"}));
    EXPECT_TRUE(boxes.empty());
    const auto runs = waitForProbeRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    const auto fields = fieldsOf(runs[0]);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], "client");
    EXPECT_EQ(fields[1], std::to_string(STARTF_USESIZE | STARTF_USEPOSITION | STARTF_USESTDHANDLES));
    EXPECT_EQ(fields[2], std::to_string(SW_SHOW));
    // The whole command line: a blank and the 11-letter key, without the program's name.
    EXPECT_EQ(fields[3], ClientLaunchArgument());
    EXPECT_EQ(fields[3].size(), 12u);
    EXPECT_EQ(fields[3][0], ' ');
}

TEST(WinClientLaunchTest, AMissingClientIsReportedOnceAndTheDialogStillEndsWithOk)
{
    WinTempFolder game;
    RecordingSteps steps;
    std::vector<std::string> boxes;

    EXPECT_EQ(LaunchClient(steps, [&boxes](const std::string& text) { boxes.push_back(text); }), IDOK);

    EXPECT_EQ(steps.steps, (std::vector<std::string>{"save", "guard", "engine"}));
    EXPECT_EQ(boxes, std::vector<std::string>{"the client did not start"});
    EXPECT_TRUE(probeRuns().empty());
}
