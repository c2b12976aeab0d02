#include "platform/UpdateMarker.h"

#include "platform/FileSystem.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace platform {

const char* const kUnrecordedUpdateFailure =
    "The launcher was not updated, and the reason could not be written down: the disk may be full.";

namespace {

// Size and modification time of `path` as one line ("<size> <time>"); empty when it does not
// exist. A folder (which no copy can come from) has size 0.
std::string stampOf(const std::string& path)
{
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec)
        return std::string();
    const std::uintmax_t size =
        std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path, ec) : 0;
    if (ec)
        return std::string();
    return std::to_string(size) + " " +
           std::to_string(static_cast<long long>(time.time_since_epoch().count()));
}

// The two lines every launcher reads; the others are read by this one and ignored by older ones.
constexpr const char* kStampKey = "copy=";
constexpr const char* kFailureKey = "failure=";
constexpr const char* kTriesKey = "tries=";
constexpr const char* kLastTryKey = "last=";

// The calendar time of a file's modification: the file system's clock has no fixed relation to
// the calendar in C++17, so its age is taken from the calendar's now.
std::time_t modifiedAt(const std::string& path)
{
    std::error_code ec;
    const auto modified = std::filesystem::last_write_time(path, ec);
    if (ec)
        return 0;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(
        std::filesystem::file_time_type::clock::now() - modified);
    return std::time(nullptr) - static_cast<std::time_t>(age.count());
}

long long numberOf(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

std::string updateMarkerPath(const std::string& newCopy)
{
    return newCopy + ".failed";
}

UpdateMarker readUpdateMarker(const std::string& newCopy)
{
    UpdateMarker marker;
    const std::string stamp = stampOf(newCopy);
    const std::string path = updateMarkerPath(newCopy);
    std::error_code ec;
    std::string content;
    if (stamp.empty() || !std::filesystem::is_regular_file(path, ec) || !readWholeFile(path, content))
        return marker;
    if (content.empty()) {
        marker.marked = true;
        marker.failure = kUnrecordedUpdateFailure;
        marker.tries = 1;
        marker.lastTry = modifiedAt(path);
        return marker;
    }
    std::istringstream lines(content);
    std::string line, markedStamp;
    bool triesGiven = false;
    while (std::getline(lines, line)) {
        if (line.rfind(kStampKey, 0) == 0) {
            markedStamp = line.substr(std::char_traits<char>::length(kStampKey));
        } else if (line.rfind(kFailureKey, 0) == 0) {
            marker.failure = line.substr(std::char_traits<char>::length(kFailureKey));
        } else if (line.rfind(kTriesKey, 0) == 0) {
            marker.tries = static_cast<int>(numberOf(line.substr(std::char_traits<char>::length(kTriesKey))));
            triesGiven = true;
        } else if (line.rfind(kLastTryKey, 0) == 0) {
            marker.lastTry =
                static_cast<std::time_t>(numberOf(line.substr(std::char_traits<char>::length(kLastTryKey))));
        }
    }
    if (markedStamp != stamp)
        return UpdateMarker();
    marker.marked = true;
    // An older helper wrote one marker per failed copy and no count.
    if (!triesGiven || marker.tries < 1)
        marker.tries = 1;
    return marker;
}

bool recordUpdateFailure(const std::string& newCopy, const std::string& failure, std::time_t now)
{
    const std::string stamp = stampOf(newCopy);
    if (stamp.empty())
        return false;
    const UpdateMarker previous = readUpdateMarker(newCopy);
    const int tries = previous.marked ? previous.tries + 1 : 1;
    const std::string path = updateMarkerPath(newCopy);
    if (writeFileAtomically(path, std::string(kStampKey) + stamp + "\n" + kFailureKey + failure + "\n" +
                                      kTriesKey + std::to_string(tries) + "\n" + kLastTryKey +
                                      std::to_string(static_cast<long long>(now)) + "\n"))
        return true;
    // A full disk refuses the marker's few bytes but not an empty file (a name and no data), and
    // an empty marker still keeps the launcher from handing the copy back at once. Truncating an
    // older marker gives it the time of this try.
    std::FILE* empty = std::fopen(path.c_str(), "wb");
    if (!empty)
        return false;
    return std::fclose(empty) == 0 && readUpdateMarker(newCopy).marked;
}

bool updateRetryDue(const UpdateMarker& marker, std::time_t now)
{
    if (!marker.marked || marker.lastTry == 0 || now < marker.lastTry)
        return true;
    return now - marker.lastTry >= (marker.tries < kQuickUpdateTries ? kUpdateRetryGap : kDailyUpdateRetry);
}

void clearUpdateMarker(const std::string& newCopy)
{
    std::remove(updateMarkerPath(newCopy).c_str());
}

} // namespace platform
