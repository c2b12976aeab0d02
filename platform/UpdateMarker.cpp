#include "platform/UpdateMarker.h"

#include "platform/FileSystem.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace platform {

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

constexpr const char* kStampKey = "copy=";
constexpr const char* kFailureKey = "failure=";

} // namespace

std::string updateMarkerPath(const std::string& newCopy)
{
    return newCopy + ".failed";
}

bool markUpdateFailed(const std::string& newCopy, const std::string& failure)
{
    const std::string stamp = stampOf(newCopy);
    if (stamp.empty())
        return false;
    return writeFileAtomically(updateMarkerPath(newCopy),
                               std::string(kStampKey) + stamp + "\n" + kFailureKey + failure + "\n");
}

std::string updateFailureOf(const std::string& newCopy)
{
    const std::string stamp = stampOf(newCopy);
    const std::string marker = updateMarkerPath(newCopy);
    std::error_code ec;
    std::string content;
    if (stamp.empty() || !std::filesystem::is_regular_file(marker, ec) || !readWholeFile(marker, content))
        return std::string();
    std::istringstream lines(content);
    std::string line, markedStamp, failure;
    while (std::getline(lines, line)) {
        if (line.rfind(kStampKey, 0) == 0)
            markedStamp = line.substr(std::char_traits<char>::length(kStampKey));
        else if (line.rfind(kFailureKey, 0) == 0)
            failure = line.substr(std::char_traits<char>::length(kFailureKey));
    }
    return markedStamp == stamp ? failure : std::string();
}

void clearUpdateMarker(const std::string& newCopy)
{
    std::remove(updateMarkerPath(newCopy).c_str());
}

} // namespace platform
