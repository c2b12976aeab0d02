// The speed and time-left figures a skin can show while a patch downloads.
#include "patch/download/DownloadRate.h"

#include <gtest/gtest.h>

TEST(DownloadRate, FiguresAreFormattedForTheStatusLine)
{
    // Units step by 1024 with one decimal: 1536 B/s is 1.5 KB/s, and 3.25 MiB/s shows as 3.2 MB/s.
    const std::vector<std::pair<double, std::string>> speeds = {
        {0, "0 B/s"}, {512, "512 B/s"}, {1536, "1.5 KB/s"}, {3.25 * 1024 * 1024, "3.2 MB/s"}};
    for (const auto& [value, text] : speeds)
        EXPECT_EQ(FormatDownloadSpeed(value), text) << value;
    // Seconds round up (6.2 shows as 0:07). An hour or more adds an hours field: 3723 s is
    // 1:02:03. Negative and huge values show --:--.
    const std::vector<std::pair<double, std::string>> times = {
        {-1, "--:--"}, {0, "0:00"}, {6.2, "0:07"}, {754, "12:34"}, {3723, "1:02:03"}, {1e9, "--:--"}};
    for (const auto& [value, text] : times)
        EXPECT_EQ(FormatTimeLeft(value), text) << value;
}

TEST(DownloadRate, MeasuresOncePerIntervalAndFillsThePlaceholders)
{
    DownloadRate rate;
    const int64_t total = 10 * 1024 * 1024;
    // sample(bytes done, total, seconds) returns true only when it produces a new figure; this
    // first call only sets the start.
    EXPECT_FALSE(rate.sample(0, total, 0.0));
    EXPECT_FALSE(rate.sample(512 * 1024, total, 0.5)) << "no figure before a whole interval";
    EXPECT_LT(rate.secondsLeft(), 0) << "unknown until measured";
    // After one whole second, 1 MiB done gives 1 MiB/s, and the 9 MiB still to come take 9 s at
    // that speed.
    ASSERT_TRUE(rate.sample(1024 * 1024, total, 1.0));
    EXPECT_DOUBLE_EQ(rate.bytesPerSecond(), 1024.0 * 1024.0);
    EXPECT_DOUBLE_EQ(rate.secondsLeft(), 9.0);
    EXPECT_EQ(ExpandDownloadRateText("%speed%, %left% left (%speed%)", rate),
              "1.0 MB/s, 0:09 left (1.0 MB/s)");
    // Unknown total: the speed is shown, the time left is not.
    DownloadRate unknown;
    unknown.sample(0, 0, 0.0);
    // A total of 0 means unknown: 2048 bytes over 2 s is 1.0 KB/s, but no time left can be worked
    // out.
    ASSERT_TRUE(unknown.sample(2048, 0, 2.0));
    EXPECT_EQ(ExpandDownloadRateText("%speed% %left%", unknown), "1.0 KB/s --:--");
}
