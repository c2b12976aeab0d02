// Speed and time left of a running download, for a skin that shows them in the status line
// ("text_downloadRate" with the placeholders %speed% and %left%).
#pragma once

#include <cstdint>
#include <string>

class DownloadRate
{
public:
    // Feeds the bytes done of `total` (0: unknown) at `seconds` since the download began.
    // Returns true when a new figure is ready (at most once per `intervalSeconds`).
    bool sample(int64_t done, int64_t total, double seconds, double intervalSeconds = 1.0);

    double bytesPerSecond() const { return m_rate; }
    // Seconds until done at the current speed; negative when unknown.
    double secondsLeft() const;

private:
    bool m_started = false;
    double m_lastSeconds = 0.0;
    int64_t m_lastDone = 0;
    int64_t m_done = 0;
    int64_t m_total = 0;
    double m_rate = 0.0;
    bool m_measured = false;
};

// "512 B/s", "12.5 KB/s", "3.4 MB/s" (units of 1024).
std::string FormatDownloadSpeed(double bytesPerSecond);
// "0:07", "12:34", "1:02:03"; "--:--" when unknown.
std::string FormatTimeLeft(double seconds);
// `pattern` with every %speed% and %left% replaced.
std::string ExpandDownloadRateText(const std::string& pattern, const DownloadRate& rate);
