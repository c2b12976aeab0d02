/*
 * Reads, checks and writes the version texts that name patch levels, keeping them in the
 * PatchState's fixed character arrays. ReadInstalledVersion loads the installed file and fills the
 * installed version, the server version and the server version file name. SetServerVersion then
 * replaces the server version with a reply once it passes TrimVersionText and IsVersionText. After
 * each extraction, ReadArchiveVersion advances the installed version from the archive's version
 * file and deletes every name that file may carry; WriteVersionAfterPatch records that version,
 * and WriteInstalledVersion records the server version at the end of a run. IsPatchNeeded's byte
 * comparison decides what counts as newer at each of these steps.
 */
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

// Copies at most capacity - 1 bytes and always ends with a NUL, so a longer text is cut: 20
// characters into a 13-byte array keep the first 12. Capacity must be at least 1.
void copyText(char* target, size_t capacity, const std::string& text)
{
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

} // namespace

std::string ServerVersionFileName(const char* installedVersion)
{
    // Takes at most the first four characters, fewer if a NUL comes earlier. For example,
    // "ABCD12345678" gives "ABCD" followed by kServerVersionSuffix.
    return std::string(installedVersion, strnlen(installedVersion, 4)) + kServerVersionSuffix;
}

InstalledVersionRead ReadInstalledVersion(PatchState& state)
{
    FILE* file = std::fopen(platform::resolveGamePath(kInstalledVersionFile).c_str(), "rb");
    if (!file)
        return InstalledVersionRead::CannotOpen;
    // The buffer is zeroed, and only kInstalledVersionBytes of it are filled.
    char buffer[260] = {};
    const size_t got = std::fread(buffer, 1, kInstalledVersionBytes, file);
    std::fclose(file);
    // Fewer than 12 bytes, as from an empty or cut file, return TooShort and leave the state
    // untouched. Bytes after the twelfth are never read.
    if (got != static_cast<size_t>(kInstalledVersionBytes))
        return InstalledVersionRead::TooShort;

    // The text ends at its first NUL, so a NUL inside the 12 bytes shortens it.
    const std::string version(buffer, strnlen(buffer, kInstalledVersionBytes));
    // Both versions start equal, so IsPatchNeeded finds no patch until SetServerVersion stores a
    // newer reply.
    copyText(state.installedVersion, sizeof state.installedVersion, version);
    copyText(state.serverVersion, sizeof state.serverVersion, version);
    // The name is built from state.installedVersion after the copy, so it uses the text as that
    // array holds it.
    copyText(state.serverVersionFileName, sizeof state.serverVersionFileName,
             ServerVersionFileName(state.installedVersion));
    return InstalledVersionRead::Ok;
}

bool IsPatchNeeded(const char* serverVersion, const char* installedVersion)
{
    // strcmp compares as unsigned char, and a proper prefix sorts first.
    return std::strcmp(serverVersion, installedVersion) > 0;
}

bool IsVersionText(const std::string& text)
{
    // Every byte of 0x80 or above fails. If char is signed it is negative and not above ' '; if
    // char is unsigned it is not below 0x7f.
    return text.size() == static_cast<size_t>(kInstalledVersionBytes) &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

std::string TrimVersionText(const std::string& text)
{
    static const std::string byteOrderMark = "\xEF\xBB\xBF";
    // Trims first, so blanks before the mark are dropped. The mark is then removed and the rest
    // trimmed again, so blanks, the mark, blanks, the text and a line end leave just the text.
    std::string trimmedText = platform::trimmed(text);
    if (trimmedText.compare(0, byteOrderMark.size(), byteOrderMark) == 0)
        trimmedText = platform::trimmed(trimmedText.substr(byteOrderMark.size()));
    return trimmedText;
}

bool SetServerVersion(PatchState& state, const std::string& reply)
{
    const std::string version = TrimVersionText(reply);
    // A refused reply keeps the earlier server version, either the installed file's text or a
    // previous reply.
    if (!IsVersionText(version))
        return false;
    copyText(state.serverVersion, sizeof state.serverVersion, version);
    return true;
}

std::vector<std::string> ArchiveVersionFileNames(const PatchState& state)
{
    // The first name was fixed by ReadInstalledVersion. The second comes from installedVersion,
    // which ReadArchiveVersion may have advanced since. A duplicate is dropped, so the list holds
    // one or two names.
    std::vector<std::string> names{state.serverVersionFileName};
    const std::string ofLevel = ServerVersionFileName(state.installedVersion);
    if (ofLevel != names.front())
        names.push_back(ofLevel);
    return names;
}

void RemoveArchiveVersionFiles(const PatchState& state)
{
    // The result of remove is ignored, since a name that is absent needs no deletion.
    for (const std::string& name : ArchiveVersionFileNames(state))
        std::remove(platform::resolveGamePath(name).c_str());
}

ArchiveVersionRead ReadArchiveVersion(PatchState& state)
{
    const std::vector<std::string> names = ArchiveVersionFileNames(state);
    for (const std::string& name : names) {
        FILE* file = std::fopen(platform::resolveGamePath(name).c_str(), "rb");
        if (!file)
            continue;
        // A version with the blanks and line ends around it fits easily; more is no version.
        char buffer[257] = {};
        // At most 256 bytes are read, so the last byte of the buffer stays zero.
        const size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
        std::fclose(file);
        // Every candidate name is deleted as soon as one opens, before its text is checked. A
        // refused file is therefore not met again after a later extraction.
        RemoveArchiveVersionFiles(state);
        const std::string version = TrimVersionText(std::string(buffer, got));
        // Only the first name that opens is judged. A later name is tried only when the earlier
        // ones cannot be opened.
        if (!IsVersionText(version) || !IsPatchNeeded(version.c_str(), state.installedVersion)) {
            // The level stays as it was: a short text would leave an installation the next start
            // refuses, and an older or equal one would fetch the same archive again and again.
            WriteLauncherLog("Refused %s version : \"%.64s\" is not a version of %d characters newer than "
                             "%s\n",
                             name.c_str(), version.c_str(), kInstalledVersionBytes, state.installedVersion);
            return ArchiveVersionRead::Refused;
        }
        // Only installedVersion advances. serverVersionFileName keeps its value, so
        // ArchiveVersionFileNames may now add a second name built from the new level.
        copyText(state.installedVersion, sizeof state.installedVersion, version);
        WriteLauncherLog("Succeed to read %s version : %s\n", name.c_str(), state.installedVersion);
        return ArchiveVersionRead::Read;
    }
    // Only the first name is logged, although every name was tried.
    WriteLauncherLog("Missing %s version : the archive carries no version file\n", names.front().c_str());
    return ArchiveVersionRead::Missing;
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

} // namespace

bool WriteInstalledVersion(const PatchState& state, const PatchTexts& texts,
                           const std::function<void(const std::string&)>& showBox)
{
    const std::string server = asInstalled(state.serverVersion);
    const std::string installed = asInstalled(state.installedVersion);
    if (!IsVersionText(server)) {
        WriteLauncherLog("Kept %s: the server version \"%s\" is not a version of %d characters\n",
                         kInstalledVersionFile, state.serverVersion, kInstalledVersionBytes);
        return false;
    }
    // The arguments are swapped here, so this is true only when the installed level is newer. An
    // equal server version passes and the same text is written again.
    if (IsPatchNeeded(installed.c_str(), server.c_str())) {
        WriteLauncherLog("Kept %s: the server version %s is older than the installed %s\n",
                         kInstalledVersionFile, server.c_str(), installed.c_str());
        return false;
    }
    if (writeVersionText(server.c_str()))
        return true;
    // showBox may be empty; it is called only when set.
    if (showBox)
        showBox(texts.msgFailedVersionFileDelete);
    return false;
}
