/*
 * Turns periodic byte-count samples into a smoothed transfer speed and an estimate of the time
 * left, and formats both into a status-line pattern. The first sample only sets the reference
 * point. Later samples give a new rate once the interval has passed.
 */
#include "patch/download/DownloadRate.h"

#include <cmath>
#include <cstdio>

bool DownloadRate::sample(int64_t done, int64_t total, double seconds, double intervalSeconds)
{
    m_done = done;
    m_total = total;
    if (!m_started) {
        m_started = true;
        m_lastSeconds = seconds;
        m_lastDone = done;
        return false;
    }
    const double elapsed = seconds - m_lastSeconds;
    if (elapsed < intervalSeconds)
        return false;
    // Example: 3,000,000 bytes more over 2.0 s gives 1,500,000 B/s.
    const double current = static_cast<double>(done - m_lastDone) / elapsed;
    // Smoothed so that the figure does not jump with every burst of the connection.
    m_rate = m_measured ? 0.6 * m_rate + 0.4 * current : current;
    m_measured = true;
    m_lastSeconds = seconds;
    m_lastDone = done;
    return true;
}

double DownloadRate::secondsLeft() const
{
    if (!m_measured || m_total <= 0 || m_rate <= 0.0)
        return -1.0;
    // Clamped at zero, so a done count past the total gives 0 seconds rather than a negative time.
    const int64_t left = m_total > m_done ? m_total - m_done : 0;
    return static_cast<double>(left) / m_rate;
}

std::string FormatDownloadSpeed(double bytesPerSecond)
{
    char text[32];
    if (bytesPerSecond < 1024.0)
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond < 0 ? 0.0 : bytesPerSecond);
    else if (bytesPerSecond < 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, "%.1f KB/s", bytesPerSecond / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / (1024.0 * 1024.0));
    return text;
}

std::string FormatTimeLeft(double seconds)
{
    if (seconds < 0 || !std::isfinite(seconds) || seconds > 99.0 * 3600.0)
        return "--:--";
    // Rounded up: 7.2 s shows as 0:08, so 0:00 appears only when no time at all is left.
    const long total = static_cast<long>(std::ceil(seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

namespace {
void replaceAll(std::string& text, const std::string& key, const std::string& value)
{
    // The search resumes after the inserted value, so a value that contains the key is not
    // expanded again.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}
} // namespace

std::string ExpandDownloadRateText(const std::string& pattern, const DownloadRate& rate)
{
    std::string text = pattern;
    replaceAll(text, "%speed%", FormatDownloadSpeed(rate.bytesPerSecond()));
    replaceAll(text, "%left%", FormatTimeLeft(rate.secondsLeft()));
    return text;
}
