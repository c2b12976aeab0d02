#include "patch/version/VersionFiles.h"

#include "patch/LauncherLog.h"
#include "patch/sequence/PatchState.h"
#include "patch/sequence/PatchTexts.h"
#include "platform/AsciiText.h"
#include "platform/FileSystem.h"
#include "platform/GamePath.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

void copyText(char* target, size_t capacity, const std::string& text)
{
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

} // namespace

std::string ServerVersionFileName(const char* installedVersion)
{
    return std::string(installedVersion, strnlen(installedVersion, 4)) + kServerVersionSuffix;
}

InstalledVersionRead ReadInstalledVersion(PatchState& state)
{
    FILE* file = std::fopen(platform::resolveGamePath(kInstalledVersionFile).c_str(), "rb");
    if (!file)
        return InstalledVersionRead::CannotOpen;
    char buffer[260] = {};
    const size_t got = std::fread(buffer, 1, kInstalledVersionBytes, file);
    std::fclose(file);
    if (got != static_cast<size_t>(kInstalledVersionBytes))
        return InstalledVersionRead::TooShort;

    // The text ends at its first NUL, so a NUL inside the 12 bytes shortens it.
    const std::string version(buffer, strnlen(buffer, kInstalledVersionBytes));
    copyText(state.installedVersion, sizeof state.installedVersion, version);
    copyText(state.serverVersion, sizeof state.serverVersion, version);
    copyText(state.serverVersionFileName, sizeof state.serverVersionFileName,
             ServerVersionFileName(state.installedVersion));
    return InstalledVersionRead::Ok;
}

bool IsPatchNeeded(const char* serverVersion, const char* installedVersion)
{
    // strcmp compares as unsigned char, and a proper prefix sorts first.
    return std::strcmp(serverVersion, installedVersion) > 0;
}

void SetServerVersion(PatchState& state, const std::string& reply)
{
    const size_t end = reply.find_last_not_of(platform::kAsciiWhiteSpace);
    copyText(state.serverVersion, sizeof state.serverVersion,
             end == std::string::npos ? std::string() : reply.substr(0, end + 1));
}

bool ReadArchiveVersion(PatchState& state)
{
    const std::string path = platform::resolveGamePath(state.serverVersionFileName);
    FILE* file = std::fopen(path.c_str(), "rt");
    if (!file)
        return false;
    char word[256] = {};
    const int read = std::fscanf(file, "%255s", word);
    std::fclose(file);
    std::remove(path.c_str());
    // A file without any word names no level: taken as absent, so the run cannot fetch the
    // same archive over and over.
    if (read != 1)
        return false;
    copyText(state.installedVersion, sizeof state.installedVersion, word);
    WriteLauncherLog("Succeed to read %s version : %s\n", state.serverVersionFileName,
                     state.installedVersion);
    return true;
}

namespace {

bool writeVersionText(const char* text)
{
    const bool ok = platform::writeFileAtomically(platform::resolveGamePath(kInstalledVersionFile), text);
    if (ok)
        WriteLauncherLog("Succeed to update %s version : %s\n", kInstalledVersionFile, text);
    else
        WriteLauncherLog("Failed to  open %s version : %s\n", kInstalledVersionFile, text);
    return ok;
}

} // namespace

bool WriteVersionAfterPatch(const PatchState& state)
{
    return writeVersionText(state.installedVersion);
}

namespace {

// What a start would read from a file holding `text`: its first 12 characters.
std::string asInstalled(const char* text)
{
    return std::string(text, strnlen(text, kInstalledVersionBytes));
}

bool isVersionCharacter(unsigned char c)
{
    return c > ' ' && c != 0x7f;
}

} // namespace

bool WriteInstalledVersion(const PatchState& state, const PatchTexts& texts,
                           const std::function<void(const std::string&)>& showBox)
{
    const std::string server = asInstalled(state.serverVersion);
    const std::string installed = asInstalled(state.installedVersion);
    if (server.size() < static_cast<size_t>(kInstalledVersionBytes) ||
        !std::all_of(server.begin(), server.end(), isVersionCharacter)) {
        WriteLauncherLog("Kept %s: the server version \"%s\" is not a version of %d characters\n",
                         kInstalledVersionFile, state.serverVersion, kInstalledVersionBytes);
        return false;
    }
    if (IsPatchNeeded(installed.c_str(), server.c_str())) {
        WriteLauncherLog("Kept %s: the server version %s is older than the installed %s\n",
                         kInstalledVersionFile, server.c_str(), installed.c_str());
        return false;
    }
    if (writeVersionText(server.c_str()))
        return true;
    if (showBox)
        showBox(texts.msgFailedVersionFileDelete);
    return false;
}
